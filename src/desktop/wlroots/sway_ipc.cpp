/*
 * Finds the focused window by asking sway for its layout tree over a Unix socket and searching the
 * JSON reply. sway_focused_window() takes the socket path from the environment, get_tree() does
 * one request and one reply on a fresh connection, and focused_window_in_tree() does the search
 * without any socket. A missing path, a failed exchange or a reply that does not parse all end in
 * an empty optional, so callers see one kind of "not known".
 */
#include "desktop/wlroots/sway_ipc.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace tessivo::wayland_desktop {
namespace {

constexpr char kMagic[] = "i3-ipc";
// Leaves out the terminating NUL of `kMagic`, which is not sent.
constexpr std::size_t kMagicSize = 6;
constexpr std::uint32_t kGetTree = 4;
// A tree larger than this is not a tree sway sends for a desktop.
constexpr std::uint32_t kMaxReply = 32u << 20;

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the program.
    const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool receive_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::string> get_tree(const char* socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // `>=` keeps room for the terminating NUL, which the strcpy below also writes.
  if (std::strlen(socket_path) >= sizeof address.sun_path) return std::nullopt;
  std::strcpy(address.sun_path, socket_path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // Every step of the exchange is bounded, so a stuck compositor cannot hold up a run.
  timeval limit{0, 500000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::optional<std::string> reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // A message starts with 14 bytes: 6 of magic, 4 of payload length and 4 of message type, the
    // numbers in the machine's own byte order. The request has no payload, so its length is 0.
    char header[kMagicSize + 8];
    std::memcpy(header, kMagic, kMagicSize);
    const std::uint32_t length = 0;
    std::memcpy(header + kMagicSize, &length, 4);
    std::memcpy(header + kMagicSize + 4, &kGetTree, 4);
    char answer[kMagicSize + 8];
    if (send_all(fd, header, sizeof header) && receive_all(fd, answer, sizeof answer) &&
        std::memcmp(answer, kMagic, kMagicSize) == 0) {
      std::uint32_t size = 0;
      std::memcpy(&size, answer + kMagicSize, 4);
      // The size comes from the other side, so it is checked before that much memory is allocated.
      if (size <= kMaxReply) {
        std::string body(size, '\0');
        if (receive_all(fd, body.data(), size)) reply = std::move(body);
      }
    }
  }
  close(fd);
  return reply;
}

// A key that is absent or holds something other than a string, such as null, reads as an empty
// string.
std::string string_at(const nlohmann::json& node, const char* key) {
  auto found = node.find(key);
  return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Searches depth first, a node before its children and tiled children before floating ones. The
// result points into the caller's tree and is valid only as long as that is.
const nlohmann::json* find_focused(const nlohmann::json& node) {
  if (node.value("focused", false)) return &node;
  for (const char* children : {"nodes", "floating_nodes"}) {
    auto list = node.find(children);
    if (list == node.end() || !list->is_array()) continue;
    for (const auto& child : *list) {
      if (const auto* found = find_focused(child)) return found;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<SwayFocusedWindow> focused_window_in_tree(std::string_view tree_json) {
  // With exceptions turned off, malformed text gives a discarded value, tested on the next line.
  const auto tree = nlohmann::json::parse(tree_json, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
  const auto* node = find_focused(tree);
  // Outputs and workspaces take the focus when they are empty; only a window counts.
  if (!node || (string_at(*node, "type") != "con" && string_at(*node, "type") != "floating_con")) {
    return std::nullopt;
  }
  SwayFocusedWindow window;
  window.app_id = string_at(*node, "app_id");
  if (auto properties = node->find("window_properties");
      properties != node->end() && properties->is_object()) {
    window.x_class = string_at(*properties, "class");
    window.x_instance = string_at(*properties, "instance");
  }
  // Without an integer here `pid` keeps its default of 0.
  if (auto pid = node->find("pid"); pid != node->end() && pid->is_number_integer()) {
    window.pid = pid->get<int>();
  }
  return window;
}

std::optional<SwayFocusedWindow> sway_focused_window() {
  const char* socket_path = std::getenv("SWAYSOCK");
  if (!socket_path || !*socket_path) return std::nullopt;
  auto tree = get_tree(socket_path);
  if (!tree) return std::nullopt;
  return focused_window_in_tree(*tree);
}

}  // namespace tessivo::wayland_desktop
