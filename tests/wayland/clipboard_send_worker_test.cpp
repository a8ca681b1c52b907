// The wlroots clipboard's send worker: every reader gets all of its bytes whatever another reader
// does, the number of pipes served at once is capped, and a reader that goes away early costs
// nothing.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/wlroots/clipboard_send_worker.h"

namespace tessivo::wayland_desktop {
namespace {

// A pipe as a pasting program opens it: we keep the read end, the worker gets the write end.
struct Reader {
  int fd = -1;
  explicit Reader(ClipboardSendWorker& worker, std::shared_ptr<const std::string> data) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fd = fds[0];
    worker.serve(fds[1], std::move(data));
  }
  ~Reader() {
    if (fd >= 0) close(fd);
  }
  // Everything up to the end of the pipe; nothing when it does not end within five seconds.
  std::optional<std::string> read_all() {
    std::string got;
    char buffer[65536];
    while (true) {
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 5000) <= 0) return std::nullopt;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0) return std::nullopt;
      if (n == 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

std::shared_ptr<const std::string> bytes(std::size_t size, char fill) {
  return std::make_shared<const std::string>(size, fill);
}

// Larger than a pipe's buffer, so that a reader that does not read holds its send open.
constexpr std::size_t kLarge = 1u << 20;

TEST(ClipboardSendWorker, AReaderThatDoesNotReadHoldsUpNoOther) {
  auto worker = ClipboardSendWorker::start();
  ASSERT_TRUE(worker) << worker.error();
  Reader stalled(*worker.value(), bytes(kLarge, 'a'));
  Reader eager(*worker.value(), bytes(kLarge, 'b'));
  EXPECT_EQ(eager.read_all(), std::string(kLarge, 'b'));
  EXPECT_EQ(stalled.read_all(), std::string(kLarge, 'a'));
}

TEST(ClipboardSendWorker, SendsBeyondTheCapAreRefusedAndTheOthersStillServed) {
  auto worker = ClipboardSendWorker::start();
  ASSERT_TRUE(worker) << worker.error();
  std::vector<std::unique_ptr<Reader>> waiting;
  for (std::size_t i = 0; i < ClipboardSendWorker::kMaxSends; ++i) {
    waiting.push_back(std::make_unique<Reader>(*worker.value(), bytes(kLarge, 'x')));
  }
  Reader refused(*worker.value(), bytes(10, 'y'));
  EXPECT_EQ(refused.read_all(), "") << "a send beyond the cap ends at once, empty";
  for (auto& reader : waiting) EXPECT_EQ(reader->read_all(), std::string(kLarge, 'x'));
  // Once they are done there is room again.
  Reader later(*worker.value(), bytes(10, 'z'));
  EXPECT_EQ(later.read_all(), std::string(10, 'z'));
}

// A reader that closes its end before the bytes are written would raise SIGPIPE, which ends the
// program by default.
TEST(ClipboardSendWorker, AReaderThatLeavesEarlyCostsNothing) {
  auto worker = ClipboardSendWorker::start();
  ASSERT_TRUE(worker) << worker.error();
  {
    Reader gone(*worker.value(), bytes(kLarge, 'a'));
    close(gone.fd);
    gone.fd = -1;
  }
  Reader next(*worker.value(), bytes(100, 'b'));
  EXPECT_EQ(next.read_all(), std::string(100, 'b'));
}

}  // namespace
}  // namespace tessivo::wayland_desktop
