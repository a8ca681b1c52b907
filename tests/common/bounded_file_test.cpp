// A small file of the user's is read whole, or refused, and nothing at its place can make the
// read wait or grow without bound.
#include "common/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "storage/temp_dir.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  // Puts something at `path` (nothing, for a missing file).
  std::function<void(const fs::path& path)> make;
  // Whether a link as the last part of the path is followed or refused; it decides the outcome in
  // the two rows that link to a regular file.
  FinalLink link;
  BoundedReadFault fault;
  // Compared only in rows whose fault is kNone; the refused rows carry "" as a filler.
  const char* contents;
};

// The stream is a temporary, so it is flushed and closed when the statement ends, before the read
// under test opens the file.
void text(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

TEST(BoundedFile, ReadsRegularFilesWholeAndRefusesAnythingElseAtOnce) {
  // The cap is inclusive: 16 bytes are read whole, while 17 give kTooLarge.
  constexpr std::size_t kCap = 16;
  const Case cases[] = {
      {"a regular file", [](const fs::path& p) { text(p, "token-1\n"); }, FinalLink::kRefuse,
       BoundedReadFault::kNone, "token-1\n"},
      {"exactly the cap", [](const fs::path& p) { text(p, std::string(kCap, 'x')); },
       FinalLink::kRefuse, BoundedReadFault::kNone, "xxxxxxxxxxxxxxxx"},
      {"an empty file", [](const fs::path& p) { text(p, ""); }, FinalLink::kRefuse,
       BoundedReadFault::kNone, ""},
      {"nothing there", [](const fs::path&) {}, FinalLink::kRefuse, BoundedReadFault::kMissing,
       ""},
      {"one byte over the cap", [](const fs::path& p) { text(p, std::string(kCap + 1, 'x')); },
       FinalLink::kRefuse, BoundedReadFault::kTooLarge, ""},
      // With no writer, a blocking open of a FIFO would never return.
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       FinalLink::kFollow, BoundedReadFault::kNotRegular, ""},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, FinalLink::kFollow,
       BoundedReadFault::kNotRegular, ""},
      {"a character device through a link",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, FinalLink::kFollow,
       BoundedReadFault::kNotRegular, ""},
      {"a link to a regular file, refused",
       [](const fs::path& p) {
         // The target lies beside the link and is itself readable and under the cap, so only the
         // link can cause the refusal.
         text(p.string() + ".real", "secret");
         fs::create_symlink(p.string() + ".real", p);
       },
       FinalLink::kRefuse, BoundedReadFault::kNotRegular, ""},
      {"a link to a regular file, followed",
       [](const fs::path& p) {
         text(p.string() + ".real", "entry");
         fs::create_symlink(p.string() + ".real", p);
       },
       FinalLink::kFollow, BoundedReadFault::kNone, "entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new directory because all of them use the name "file"; a leftover would
    // break the missing-file row and make creating the FIFO, directory or links fail.
    testing::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "file";
    c.make(path);
    const BoundedFile read = read_bounded_file(path, kCap, c.link);
    EXPECT_EQ(read.fault, c.fault) << read.reason;
    if (c.fault == BoundedReadFault::kNone) {
      EXPECT_EQ(read.contents, c.contents);
    } else {
      // A refusal hands out no partial data: the 17-byte file must give empty contents, not its
      // first 16 bytes, together with a reason to report.
      EXPECT_TRUE(read.contents.empty());
      EXPECT_FALSE(read.reason.empty());
    }
  }
}

}  // namespace
}  // namespace tessivo
