#include "desktop/wlroots/wlr_seat.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/text.h"
#include "desktop/wlroots/us_keymap.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tessivo::wayland_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// How long one call may wait for the Wayland thread, and one target for its owner's bytes.
constexpr std::chrono::milliseconds kCallDeadline{2000};
constexpr std::chrono::milliseconds kTargetDeadline{1000};
// A target larger than this is left out of a saved selection rather than held in memory.
constexpr std::size_t kMaxTargetBytes = 64u << 20;
// The compositor hands a freshly uploaded keymap to the focused client, which drops a key that
// arrives before it has compiled it.
constexpr std::chrono::milliseconds kKeymapSettle{150};
// Evdev codes of the keys pressed alongside the modifier state, for clients that watch keys.
constexpr std::uint32_t kLeftShift = 42;
constexpr std::uint32_t kLeftControl = 29;
constexpr std::uint32_t kLeftAlt = 56;
constexpr std::uint32_t kLeftMeta = 125;

std::string no_text_description(SelectionKind kind) {
  return kind == SelectionKind::Clipboard ? "剪贴板里没有文字。" : "当前没有选中的文字。";
}

std::string timeout_description() { return "剪贴板在 2 秒内没有应答。"; }

// Reads a pipe to its end, within the deadline and the size limit (`limit`, or at most
// kMaxTargetBytes); `too_large`, when given, tells that the limit ended the read.
std::optional<std::string> read_pipe(int fd, Clock::time_point deadline,
                                     std::size_t limit = kMaxTargetBytes,
                                     bool* too_large = nullptr) {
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

// Writes all of `data` to a pipe another program reads, then closes it. Runs on a thread of its
// own, so that a reader that stalls never holds up the Wayland thread.
void serve_pipe(int fd, std::shared_ptr<const std::string> data) {
  std::size_t written = 0;
  while (written < data->size()) {
    const ssize_t put = write(fd, data->data() + written, data->size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  close(fd);
}

}  // namespace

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

struct WlrSeat::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* data_control = nullptr;
  std::uint32_t data_control_version = 0;
  zwlr_data_control_device_v1* device = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboard_manager = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  std::optional<UsKeymap> keymap;
  Clock::time_point keymap_sent;
  std::vector<WaylandGlobal> globals;

  // Offers announced by the compositor, with the MIME types each one listed.
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers;
  zwlr_data_control_offer_v1* clipboard_offer = nullptr;
  zwlr_data_control_offer_v1* primary_offer = nullptr;

  // What we put on a selection, kept until another program takes the selection over.
  struct Source {
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> targets;
    // Which clipboard write this is (counted from 1); 0 for the primary selection.
    std::uint64_t clipboard_write = 0;
  };
  std::map<zwlr_data_control_source_v1*, Source> sources;
  zwlr_data_control_source_v1* own[2] = {nullptr, nullptr};
  // How often another program changed the clipboard. When one does, the compositor cancels our
  // source before it announces the new selection, so an announcement while own[0] is empty is
  // someone else's.
  std::atomic<std::uint64_t> foreign_changes{0};
  // Our clipboard writes so far, and which one another program last fetched as content, when
  // (steady clock, nanoseconds): the sign that a paste reached its target.
  std::atomic<std::uint64_t> clipboard_writes{0};
  std::atomic<std::uint64_t> fetched_write{0};
  std::atomic<std::int64_t> fetched_at{0};

  // The Wayland thread and its work queue.
  std::thread thread;
  int wake = -1;
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool broken = false;

  ~State();
  void loop();
  void post(std::function<void()> task);

  // Runs `work` on the Wayland thread and waits for its answer.
  template <class T>
  Result<T> call(std::function<Result<T>()> work,
                 std::chrono::milliseconds deadline = kCallDeadline,
                 const std::string& timeout_text = timeout_description()) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    post([promise, work = std::move(work)] { promise->set_value(work()); });
    if (future.wait_for(deadline) != std::future_status::ready) {
      return make_error(timeout_text);
    }
    return future.get();
  }

  zwlr_data_control_offer_v1* offer_of(SelectionKind kind) {
    return kind == SelectionKind::Clipboard ? clipboard_offer : primary_offer;
  }
  std::optional<std::string> receive(zwlr_data_control_offer_v1* offer, const std::string& mime,
                                     std::size_t limit = kMaxTargetBytes,
                                     bool* too_large = nullptr);
  Result<SavedClipboard> save_on_thread();
  Status put_back_on_thread(const SavedClipboard& saved, ClipboardMark since);
  Result<SelectionContents> read_on_thread(SelectionKind kind, bool text_only);
  Status write_on_thread(SelectionKind kind, const SelectionContents& contents);
  Status press_on_thread(const std::vector<std::string>& modifiers, std::uint32_t keysym);
  void forget_offer(zwlr_data_control_offer_v1*& slot, zwlr_data_control_offer_v1* replacement);
};

namespace {

void offer_mime(void* data, zwlr_data_control_offer_v1* offer, const char* mime_type) {
  static_cast<WlrSeat::State*>(data)->offers[offer].push_back(mime_type);
}
const zwlr_data_control_offer_v1_listener kOfferListener = {offer_mime};

void device_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* state = static_cast<WlrSeat::State*>(data);
  state->offers[offer];
  zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, state);
}
void device_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* state = static_cast<WlrSeat::State*>(data);
  if (!state->own[0]) ++state->foreign_changes;
  state->forget_offer(state->clipboard_offer, offer);
}
void device_finished(void* data, zwlr_data_control_device_v1* device) {
  auto* state = static_cast<WlrSeat::State*>(data);
  zwlr_data_control_device_v1_destroy(device);
  state->device = nullptr;
}
void device_primary(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* state = static_cast<WlrSeat::State*>(data);
  state->forget_offer(state->primary_offer, offer);
}
const zwlr_data_control_device_v1_listener kDeviceListener = {device_data_offer, device_selection,
                                                              device_finished, device_primary};

void source_send(void* data, zwlr_data_control_source_v1* source, const char* mime_type, int fd) {
  auto* state = static_cast<WlrSeat::State*>(data);
  auto found = state->sources.find(source);
  if (found != state->sources.end()) {
    for (const auto& [mime, bytes] : found->second.targets) {
      if (mime == mime_type) {
        // A clipboard manager asking whether to keep the text has not pasted it.
        if (found->second.clipboard_write != 0 && mime != kManagerHintTarget) {
          state->fetched_at = Clock::now().time_since_epoch().count();
          state->fetched_write = found->second.clipboard_write;
        }
        std::thread(serve_pipe, fd, bytes).detach();
        return;
      }
    }
  }
  close(fd);
}
void source_cancelled(void* data, zwlr_data_control_source_v1* source) {
  auto* state = static_cast<WlrSeat::State*>(data);
  for (auto& own : state->own) {
    if (own == source) own = nullptr;
  }
  state->sources.erase(source);
  zwlr_data_control_source_v1_destroy(source);
}
const zwlr_data_control_source_v1_listener kSourceListener = {source_send, source_cancelled};

void registry_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
  auto* state = static_cast<WlrSeat::State*>(data);
  state->globals.push_back({interface, version});
  const std::string_view which = interface;
  if (which == wl_seat_interface.name && !state->seat) {
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (which == zwlr_data_control_manager_v1_interface.name) {
    state->data_control_version = std::min<std::uint32_t>(version, 2);
    state->data_control = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_data_control_manager_v1_interface, state->data_control_version));
  } else if (which == zwp_virtual_keyboard_manager_v1_interface.name) {
    state->keyboard_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void registry_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {registry_global, registry_global_remove};

// Hands the keymap to the compositor through a sealed memory file.
bool upload_keymap(zwp_virtual_keyboard_v1* keyboard, const std::string& keymap) {
  const int fd = memfd_create("tessivo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  const std::size_t size = keymap.size() + 1;  // with the terminating NUL
  bool ok = write(fd, keymap.c_str(), size) == static_cast<ssize_t>(size);
  if (ok) {
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
  }
  close(fd);
  return ok;
}

std::uint32_t now_ms() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace

void WlrSeat::State::forget_offer(zwlr_data_control_offer_v1*& slot,
                                  zwlr_data_control_offer_v1* replacement) {
  // An offer stays valid until the next selection event of its kind replaces it; the same offer
  // object is never used for both kinds.
  if (slot && slot != replacement) {
    offers.erase(slot);
    zwlr_data_control_offer_v1_destroy(slot);
  }
  slot = replacement;
}

void WlrSeat::State::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  (void)!::write(wake, &one, sizeof one);
}

void WlrSeat::State::loop() {
  while (true) {
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      ready.swap(tasks);
    }
    for (auto& task : ready) task();
    if (broken) {
      // The compositor is gone: keep answering calls (with errors) until asked to stop.
      pollfd waiting{wake, POLLIN, 0};
      poll(&waiting, 1, -1);
      std::uint64_t count;
      (void)!::read(wake, &count, sizeof count);
      continue;
    }

    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd waiting[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wake, POLLIN, 0}};
    const int polled = poll(waiting, 2, -1);
    if (polled > 0 && (waiting[0].revents & POLLIN)) {
      if (wl_display_read_events(display) < 0) broken = true;
    } else {
      wl_display_cancel_read(display);
    }
    if (polled > 0 && (waiting[0].revents & (POLLERR | POLLHUP))) broken = true;
    if (!broken && wl_display_dispatch_pending(display) < 0) broken = true;
    if (waiting[1].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wake, &count, sizeof count);
    }
  }
}

WlrSeat::State::~State() {
  if (thread.joinable()) {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
    thread.join();
  }
  if (display) {
    for (auto& [source, kept] : sources) zwlr_data_control_source_v1_destroy(source);
    for (auto& [offer, types] : offers) zwlr_data_control_offer_v1_destroy(offer);
    if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
    if (keyboard_manager) zwp_virtual_keyboard_manager_v1_destroy(keyboard_manager);
    if (device) zwlr_data_control_device_v1_destroy(device);
    if (data_control) zwlr_data_control_manager_v1_destroy(data_control);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
  }
  if (wake >= 0) close(wake);
}

std::optional<std::string> WlrSeat::State::receive(zwlr_data_control_offer_v1* offer,
                                                   const std::string& mime, std::size_t limit,
                                                   bool* too_large) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  zwlr_data_control_offer_v1_receive(offer, mime.c_str(), fds[1]);
  close(fds[1]);
  wl_display_flush(display);
  auto data = read_pipe(fds[0], Clock::now() + kTargetDeadline, limit, too_large);
  close(fds[0]);
  return data;
}

Result<SelectionContents> WlrSeat::State::read_on_thread(SelectionKind kind, bool text_only) {
  if (!device || broken) return make_error("无法访问剪贴板。");
  if (kind == SelectionKind::Primary && data_control_version < 2) {
    return make_error(no_text_description(kind));
  }
  // Brings the selection up to date with whatever other programs did meanwhile.
  if (wl_display_roundtrip(display) < 0) {
    broken = true;
    return make_error("无法访问剪贴板。");
  }
  const int slot = kind == SelectionKind::Clipboard ? 0 : 1;
  SelectionContents contents;
  if (own[slot]) {
    // Our own selection: reading it through the compositor would have this very thread serve
    // the pipe it waits on.
    for (const auto& [mime, bytes] : sources[own[slot]].targets) {
      contents.targets.push_back({mime, *bytes});
    }
  } else if (auto* offer = offer_of(kind)) {
    const auto& types = offers[offer];
    for (const auto& mime : types) {
      const bool is_text = std::find(text_mime_types().begin(), text_mime_types().end(), mime) !=
                           text_mime_types().end();
      if (text_only && !is_text) continue;
      if (auto data = receive(offer, mime)) contents.targets.push_back({mime, std::move(*data)});
      if (text_only && !contents.targets.empty()) break;
    }
  }
  if (contents.targets.empty()) return make_error(no_text_description(kind));
  return contents;
}

Status WlrSeat::State::write_on_thread(SelectionKind kind, const SelectionContents& contents) {
  if (!device || !data_control || broken) return make_error("无法取得剪贴板的所有权。");
  if (kind == SelectionKind::Primary && data_control_version < 2) {
    return make_error("无法取得剪贴板的所有权。");
  }
  auto* source = zwlr_data_control_manager_v1_create_data_source(data_control);
  Source kept;
  for (const auto& target : contents.targets) {
    zwlr_data_control_source_v1_offer(source, target.mime_type.c_str());
    kept.targets.emplace_back(target.mime_type, std::make_shared<const std::string>(target.data));
  }
  if (kind == SelectionKind::Clipboard) kept.clipboard_write = ++clipboard_writes;
  zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
  sources[source] = std::move(kept);
  if (kind == SelectionKind::Clipboard) {
    zwlr_data_control_device_v1_set_selection(device, source);
  } else {
    zwlr_data_control_device_v1_set_primary_selection(device, source);
  }
  const int slot = kind == SelectionKind::Clipboard ? 0 : 1;
  own[slot] = source;
  // The roundtrip makes the compositor announce the new selection before we answer, so that a
  // read that follows sees it.
  if (wl_display_roundtrip(display) < 0) {
    broken = true;
    return make_error("无法取得剪贴板的所有权。");
  }
  return {};
}

Result<SavedClipboard> WlrSeat::State::save_on_thread() {
  SavedClipboard saved;
  // A clipboard that cannot be reached has nothing that could be put back.
  if (!device || broken) return saved;
  if (wl_display_roundtrip(display) < 0) {
    broken = true;
    return saved;
  }
  saved.known = true;
  if (own[0]) {
    for (const auto& [mime, bytes] : sources[own[0]].targets) {
      saved.items.push_back(ClipboardItem{mime, mime, 8, *bytes});
    }
    return saved;
  }
  if (!clipboard_offer) return saved;
  const auto give_up = Clock::now() + kSaveClipboardDeadline;
  std::size_t total = 0;
  for (const auto& mime : offers[clipboard_offer]) {
    if (is_meta_clipboard_target(mime)) continue;
    bool too_large = false;
    auto data = receive(clipboard_offer, mime, kMaxSavedClipboardBytes - total, &too_large);
    if (too_large) return make_error(clipboard_too_large_text());
    if (Clock::now() > give_up) return make_error(clipboard_too_slow_text());
    // An owner that lists a type and then does not deliver it could not have pasted it either.
    if (!data) continue;
    total += data->size();
    saved.items.push_back(ClipboardItem{mime, mime, 8, std::move(*data)});
  }
  return saved;
}

Status WlrSeat::State::put_back_on_thread(const SavedClipboard& saved, ClipboardMark since) {
  if (!device || !data_control || broken) return make_error("无法取得剪贴板的所有权。");
  // Brings the clipboard's history up to date before it is compared.
  if (wl_display_roundtrip(display) < 0) {
    broken = true;
    return make_error("无法取得剪贴板的所有权。");
  }
  // The user copied something meanwhile: theirs stays.
  if (foreign_changes != since || !saved.known) return {};
  if (saved.items.empty()) {
    zwlr_data_control_device_v1_set_selection(device, nullptr);
    own[0] = nullptr;
    if (wl_display_roundtrip(display) < 0) broken = true;
    return {};
  }
  SelectionContents contents;
  for (const ClipboardItem& item : saved.items) contents.targets.push_back({item.target, item.data});
  return write_on_thread(SelectionKind::Clipboard, contents);
}

Status WlrSeat::State::press_on_thread(const std::vector<std::string>& modifiers,
                                       std::uint32_t keysym) {
  if (!keyboard || !keymap || broken) return make_error("无法创建键盘事件。");
  auto key = keymap->key_for(keysym);
  if (!key) return make_error("无法创建按键事件。");
  const auto settle = keymap_sent + kKeymapSettle;
  if (Clock::now() < settle) std::this_thread::sleep_until(settle);

  std::uint32_t mask = 0;
  std::vector<std::uint32_t> held;
  for (const auto& name : modifiers) {
    const std::uint32_t bit = keymap->mask(name.c_str());
    if (bit == 0) return make_error("无法创建按键事件。");
    mask |= bit;
    if (name == "Control") held.push_back(kLeftControl);
    if (name == "Shift") held.push_back(kLeftShift);
    if (name == "Mod1") held.push_back(kLeftAlt);
    if (name == "Mod4") held.push_back(kLeftMeta);
  }
  if (key->shift && std::find(held.begin(), held.end(), kLeftShift) == held.end()) {
    mask |= keymap->mask("Shift");
    held.push_back(kLeftShift);
  }
  // The modifier keys go down first and the state says exactly which are held, so that a
  // modifier the user still holds for the shortcut does not turn Control+C into another chord.
  for (auto code : held) zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_modifiers(keyboard, mask, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key->evdev_code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key->evdev_code, WL_KEYBOARD_KEY_STATE_RELEASED);
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), *it, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
  if (wl_display_roundtrip(display) < 0) {
    broken = true;
    return make_error("无法创建键盘事件。");
  }
  return {};
}

Result<std::shared_ptr<WlrSeat>> WlrSeat::connect() {
  auto state = std::make_unique<State>();
  state->display = wl_display_connect(nullptr);
  if (!state->display) return make_error("无法连接 Wayland 显示服务。");
  state->registry = wl_display_get_registry(state->display);
  wl_registry_add_listener(state->registry, &kRegistryListener, state.get());
  if (wl_display_roundtrip(state->display) < 0) return make_error("无法连接 Wayland 显示服务。");

  if (state->seat && state->data_control) {
    state->device = zwlr_data_control_manager_v1_get_data_device(state->data_control, state->seat);
    zwlr_data_control_device_v1_add_listener(state->device, &kDeviceListener, state.get());
  }
  if (state->seat && state->keyboard_manager) {
    if (auto compiled = UsKeymap::compile()) state->keymap.emplace(std::move(*compiled));
    if (state->keymap) {
      state->keyboard =
          zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(state->keyboard_manager, state->seat);
      if (!upload_keymap(state->keyboard, state->keymap->text())) {
        zwp_virtual_keyboard_v1_destroy(state->keyboard);
        state->keyboard = nullptr;
      }
      state->keymap_sent = Clock::now();
    }
  }
  // The current selections arrive in answer to the new device.
  if (wl_display_roundtrip(state->display) < 0) return make_error("无法连接 Wayland 显示服务。");

  state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return make_error("无法连接 Wayland 显示服务。");
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->loop(); });
  return std::shared_ptr<WlrSeat>(new WlrSeat(std::move(state)));
}

WlrSeat::WlrSeat(std::unique_ptr<State> state) : state_(std::move(state)) {}
WlrSeat::~WlrSeat() = default;

const std::vector<WaylandGlobal>& WlrSeat::globals() const { return state_->globals; }
bool WlrSeat::has_data_control() const { return state_->device != nullptr; }
bool WlrSeat::has_primary_selection() const {
  return state_->device != nullptr && state_->data_control_version >= 2;
}
bool WlrSeat::has_virtual_keyboard() const { return state_->keyboard != nullptr; }

Result<SelectionContents> WlrSeat::read(SelectionKind kind) {
  State* state = state_.get();
  return state->call<SelectionContents>([state, kind] { return state->read_on_thread(kind, false); });
}

Result<std::string> WlrSeat::read_text(SelectionKind kind) {
  State* state = state_.get();
  auto contents =
      state->call<SelectionContents>([state, kind] { return state->read_on_thread(kind, true); });
  if (!contents) return std::move(contents).take_error();
  const std::string* text = contents.value().text();
  if (!text) return make_error(no_text_description(kind));
  return sanitize_utf8(*text);
}

Status WlrSeat::write(SelectionKind kind, SelectionContents contents) {
  State* state = state_.get();
  auto shared = std::make_shared<const SelectionContents>(std::move(contents));
  auto done = state->call<bool>([state, kind, shared]() -> Result<bool> {
    if (auto written = state->write_on_thread(kind, *shared); !written) {
      return std::move(written).take_error();
    }
    return true;
  });
  if (!done) return std::move(done).take_error();
  return {};
}

bool WlrSeat::wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                       std::chrono::milliseconds deadline) {
  State* state = state_.get();
  const auto until = Clock::now() + deadline;
  const std::uint64_t write = state->clipboard_writes;
  while (true) {
    if (state->fetched_write == write && state->fetched_at >= since.time_since_epoch().count()) {
      return true;
    }
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<SavedClipboard> WlrSeat::save_clipboard() {
  State* state = state_.get();
  // Beyond its own deadline the save is still reading; the run leaves the clipboard alone.
  return state->call<SavedClipboard>([state] { return state->save_on_thread(); },
                                     kSaveClipboardDeadline + kTargetDeadline + kCallDeadline,
                                     clipboard_too_slow_text());
}

Status WlrSeat::put_back_clipboard(const SavedClipboard& saved, ClipboardMark since) {
  State* state = state_.get();
  auto shared = std::make_shared<const SavedClipboard>(saved);
  auto done = state->call<bool>([state, shared, since]() -> Result<bool> {
    if (auto put = state->put_back_on_thread(*shared, since); !put) {
      return std::move(put).take_error();
    }
    return true;
  });
  if (!done) return std::move(done).take_error();
  return {};
}

ClipboardMark WlrSeat::clipboard_mark() const { return state_->foreign_changes; }

Status WlrSeat::press(const std::vector<std::string>& modifiers, std::uint32_t keysym) {
  State* state = state_.get();
  auto done = state->call<bool>([state, modifiers, keysym]() -> Result<bool> {
    if (auto pressed = state->press_on_thread(modifiers, keysym); !pressed) {
      return std::move(pressed).take_error();
    }
    return true;
  });
  if (!done) return std::move(done).take_error();
  return {};
}

}  // namespace tessivo::wayland_desktop
