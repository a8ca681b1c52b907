#include "desktop/wlroots/wlr_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tessivo::wayland_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// A target larger than this is left out of a saved selection rather than held in memory.
constexpr std::size_t kMaxTargetBytes = 64u << 20;

// Reads a pipe to its end, within the deadline and the size limit (`limit`, or at most
// kMaxTargetBytes); `too_large`, when given, tells that the limit ended the read.
std::optional<std::string> read_pipe(int fd, Clock::time_point deadline, std::size_t limit,
                                     bool* too_large) {
  std::string data;
  char buffer[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return data;
    data.append(buffer, static_cast<std::size_t>(got));
    if (data.size() > std::min(limit, kMaxTargetBytes)) {
      if (too_large) *too_large = true;
      return std::nullopt;
    }
  }
}

}  // namespace

std::string no_text_description(SelectionKind kind) {
  return kind == SelectionKind::Clipboard ? "剪贴板里没有文字。" : "当前没有选中的文字。";
}

const std::string* SelectionContents::text() const {
  for (const auto& wanted : text_mime_types()) {
    for (const auto& target : targets) {
      if (target.mime_type == wanted) return &target.data;
    }
  }
  return nullptr;
}

const std::vector<std::string>& text_mime_types() {
  static const std::vector<std::string> types = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                 "text/plain", "TEXT", "STRING"};
  return types;
}

// The listeners' bodies, with access to the clipboard they report to.
struct WlrClipboard::Events {
  static void offer_mime(void* data, zwlr_data_control_offer_v1* offer, const char* mime_type) {
    static_cast<WlrClipboard*>(data)->offers_[offer].push_back(mime_type);
  }

  static void data_offer(void* data, zwlr_data_control_device_v1*,
                         zwlr_data_control_offer_v1* offer) {
    static const zwlr_data_control_offer_v1_listener listener = {offer_mime};
    auto* self = static_cast<WlrClipboard*>(data);
    self->offers_[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
  }
  static void selection(void* data, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WlrClipboard*>(data);
    if (!self->own_[0]) ++self->foreign_changes_;
    self->forget_offer(self->clipboard_offer_, offer);
  }
  static void finished(void* data, zwlr_data_control_device_v1* device) {
    auto* self = static_cast<WlrClipboard*>(data);
    zwlr_data_control_device_v1_destroy(device);
    self->device_ = nullptr;
  }
  static void primary_selection(void* data, zwlr_data_control_device_v1*,
                                zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<WlrClipboard*>(data);
    self->forget_offer(self->primary_offer_, offer);
  }

  // A reader asked for one of our targets: the send worker writes it, so that a reader that
  // stalls never holds up this thread.
  static void send(void* data, zwlr_data_control_source_v1* source, const char* mime_type,
                   int fd) {
    auto* self = static_cast<WlrClipboard*>(data);
    auto found = self->sources_.find(source);
    if (found != self->sources_.end()) {
      for (const auto& [mime, bytes] : found->second.targets) {
        if (mime != mime_type) continue;
        // A clipboard manager asking whether to keep the text has not pasted it.
        if (found->second.clipboard_write != 0 && mime != kManagerHintTarget) {
          self->fetched_at_ = Clock::now().time_since_epoch().count();
          self->fetched_write_ = found->second.clipboard_write;
        }
        return self->sends_.serve(fd, bytes);
      }
    }
    close(fd);
  }
  static void cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* self = static_cast<WlrClipboard*>(data);
    for (auto& own : self->own_) {
      if (own == source) own = nullptr;
    }
    self->sources_.erase(source);
    zwlr_data_control_source_v1_destroy(source);
  }
};

namespace {

const zwlr_data_control_device_v1_listener kDeviceListener = {
    WlrClipboard::Events::data_offer, WlrClipboard::Events::selection,
    WlrClipboard::Events::finished, WlrClipboard::Events::primary_selection};
const zwlr_data_control_source_v1_listener kSourceListener = {WlrClipboard::Events::send,
                                                              WlrClipboard::Events::cancelled};

}  // namespace

WlrClipboard::WlrClipboard(WlrLink& link, ClipboardSendWorker& sends,
                           zwlr_data_control_manager_v1* manager, std::uint32_t version,
                           wl_seat* seat)
    : link_(link), sends_(sends), manager_(manager), version_(version) {
  device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat);
  zwlr_data_control_device_v1_add_listener(device_, &kDeviceListener, this);
}

WlrClipboard::~WlrClipboard() {
  for (auto& [source, kept] : sources_) zwlr_data_control_source_v1_destroy(source);
  for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
  if (device_) zwlr_data_control_device_v1_destroy(device_);
  zwlr_data_control_manager_v1_destroy(manager_);
}

void WlrClipboard::forget_offer(zwlr_data_control_offer_v1*& slot,
                                zwlr_data_control_offer_v1* replacement) {
  // An offer stays valid until the next selection event of its kind replaces it; the same offer
  // object is never used for both kinds.
  if (slot && slot != replacement) {
    offers_.erase(slot);
    zwlr_data_control_offer_v1_destroy(slot);
  }
  slot = replacement;
}

std::optional<std::string> WlrClipboard::receive(zwlr_data_control_offer_v1* offer,
                                                 const std::string& mime, std::size_t limit,
                                                 bool* too_large) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  zwlr_data_control_offer_v1_receive(offer, mime.c_str(), fds[1]);
  close(fds[1]);
  wl_display_flush(link_.display);
  auto data = read_pipe(fds[0], Clock::now() + kTargetDeadline, limit, too_large);
  close(fds[0]);
  return data;
}

Result<SelectionContents> WlrClipboard::read(SelectionKind kind, bool text_only) {
  if (!device_ || link_.broken) return make_error("无法访问剪贴板。");
  if (kind == SelectionKind::Primary && version_ < 2) return make_error(no_text_description(kind));
  // Brings the selection up to date with whatever other programs did meanwhile.
  if (!link_.roundtrip()) return make_error("无法访问剪贴板。");
  const int slot = kind == SelectionKind::Clipboard ? 0 : 1;
  SelectionContents contents;
  if (own_[slot]) {
    // Our own selection: reading it through the compositor would have this very thread wait on
    // a pipe that only its own answer to the compositor fills.
    for (const auto& [mime, bytes] : sources_[own_[slot]].targets) {
      contents.targets.push_back({mime, *bytes});
    }
  } else if (auto* offer = offer_of(kind)) {
    const auto& types = offers_[offer];
    for (const auto& mime : types) {
      const bool is_text = std::find(text_mime_types().begin(), text_mime_types().end(), mime) !=
                           text_mime_types().end();
      if (text_only && !is_text) continue;
      if (auto data = receive(offer, mime, kMaxTargetBytes)) {
        contents.targets.push_back({mime, std::move(*data)});
      }
      if (text_only && !contents.targets.empty()) break;
    }
  }
  if (contents.targets.empty()) return make_error(no_text_description(kind));
  return contents;
}

Status WlrClipboard::write(SelectionKind kind, const SelectionContents& contents) {
  if (!device_ || link_.broken) return make_error("无法取得剪贴板的所有权。");
  if (kind == SelectionKind::Primary && version_ < 2) {
    return make_error("无法取得剪贴板的所有权。");
  }
  auto* source = zwlr_data_control_manager_v1_create_data_source(manager_);
  Source kept;
  for (const auto& target : contents.targets) {
    zwlr_data_control_source_v1_offer(source, target.mime_type.c_str());
    kept.targets.emplace_back(target.mime_type, std::make_shared<const std::string>(target.data));
  }
  if (kind == SelectionKind::Clipboard) kept.clipboard_write = ++clipboard_writes_;
  zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
  sources_[source] = std::move(kept);
  if (kind == SelectionKind::Clipboard) {
    zwlr_data_control_device_v1_set_selection(device_, source);
  } else {
    zwlr_data_control_device_v1_set_primary_selection(device_, source);
  }
  own_[kind == SelectionKind::Clipboard ? 0 : 1] = source;
  // The roundtrip makes the compositor announce the new selection before we answer, so that a
  // read that follows sees it.
  if (!link_.roundtrip()) return make_error("无法取得剪贴板的所有权。");
  return {};
}

bool WlrClipboard::wait_for_fetch(std::chrono::steady_clock::time_point since,
                                  std::chrono::milliseconds deadline) const {
  const auto until = Clock::now() + deadline;
  const std::uint64_t write = clipboard_writes_;
  while (true) {
    if (fetched_write_ == write && fetched_at_ >= since.time_since_epoch().count()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<SavedClipboard> WlrClipboard::save() {
  SavedClipboard saved;
  // A clipboard that cannot be reached has nothing that could be put back.
  if (!device_ || !link_.roundtrip()) return saved;
  saved.known = true;
  if (own_[0]) {
    for (const auto& [mime, bytes] : sources_[own_[0]].targets) {
      saved.items.push_back(ClipboardItem{mime, mime, 8, *bytes});
    }
    return saved;
  }
  if (!clipboard_offer_) return saved;
  const auto give_up = Clock::now() + kSaveClipboardDeadline;
  std::size_t total = 0;
  for (const auto& mime : offers_[clipboard_offer_]) {
    if (is_meta_clipboard_target(mime)) continue;
    bool too_large = false;
    auto data = receive(clipboard_offer_, mime, kMaxSavedClipboardBytes - total, &too_large);
    if (too_large) return make_error(clipboard_too_large_text());
    if (Clock::now() > give_up) return make_error(clipboard_too_slow_text());
    // An owner that lists a type and then does not deliver it could not have pasted it either.
    if (!data) continue;
    total += data->size();
    saved.items.push_back(ClipboardItem{mime, mime, 8, std::move(*data)});
  }
  return saved;
}

Status WlrClipboard::put_back(const SavedClipboard& saved, ClipboardMark since) {
  if (!device_ || link_.broken) return make_error("无法取得剪贴板的所有权。");
  // Brings the clipboard's history up to date before it is compared.
  if (!link_.roundtrip()) return make_error("无法取得剪贴板的所有权。");
  // The user copied something meanwhile: theirs stays.
  if (foreign_changes_ != since || !saved.known) return {};
  if (saved.items.empty()) {
    zwlr_data_control_device_v1_set_selection(device_, nullptr);
    own_[0] = nullptr;
    (void)link_.roundtrip();
    return {};
  }
  SelectionContents contents;
  for (const ClipboardItem& item : saved.items) contents.targets.push_back({item.target, item.data});
  return write(SelectionKind::Clipboard, contents);
}

}  // namespace tessivo::wayland_desktop
