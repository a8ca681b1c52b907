/*
 * Lets other threads use one compositor connection whose clipboard and virtual keyboard work runs
 * on a single Wayland thread. connect() builds everything on the calling thread, then starts
 * loop(), which uses the connection from then on until ~State has joined it. A request is wrapped
 * as a task, queued by post(), which wakes the loop through an eventfd, and answered through a
 * shared reply that the caller waits on up to a deadline. Tasks other than putting the clipboard
 * back claim that reply before they act, so a caller that gave up gets no late effect. A missing
 * global leaves the clipboard or keyboard null, which the calls check before queueing anything.
 */
#include "desktop/wlroots/wlr_seat.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/text.h"
#include "desktop/wlroots/clipboard_send_worker.h"
#include "desktop/wlroots/wlr_keyboard.h"
#include "desktop/wlroots/wlr_link.h"
#include "framework/deadline.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tessivo::wayland_desktop {
namespace {

std::string timeout_description() { return "剪贴板在 2 秒内没有应答。"; }

// Asked by work on the Wayland thread just before its side effects: false when the caller has
// stopped waiting, and the work must then not be done.
using Claim = std::function<bool()>;

}  // namespace

// Owns the connection, the objects bound on it and the thread. The clipboard and keyboard pointers
// are set before the thread starts and reset only after it is joined, so callers read them without
// the mutex.
struct WlrSeat::State {
  SeatTimings timings;
  // The clipboard and the keyboard hold references to this link, so a failure any of them meets
  // also turns loop() to its broken branch.
  WlrLink link;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  std::vector<WaylandGlobal> globals;
  // Bound from the registry, then handed to the clipboard and the keyboard, which own them.
  zwlr_data_control_manager_v1* data_control = nullptr;
  std::uint32_t data_control_version = 0;
  zwp_virtual_keyboard_manager_v1* keyboard_manager = nullptr;

  // The clipboard keeps a reference to this worker, so it has to outlive the clipboard.
  std::unique_ptr<ClipboardSendWorker> sends;
  std::unique_ptr<WlrClipboard> clipboard;
  std::unique_ptr<WlrKeyboard> keyboard;

  // The Wayland thread and its work queue.
  std::thread thread;
  // Eventfd that interrupts the loop's poll; -1 until connect() has created it.
  int wake = -1;
  // Guards tasks and stopping, nothing else.
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;

  ~State();
  void loop();
  void post(std::function<void()> task);

  // Runs `work` on the Wayland thread and waits at most `deadline` for its answer. Work that
  // claims before it acts is dropped when the deadline overtook it.
  template <class T>
  Result<T> call(std::function<Result<T>(const Claim&)> work, std::chrono::milliseconds deadline,
                 const std::string& timeout_text = timeout_description()) {
    // Shared by the caller and the task: after a timeout the caller returns while the task may
    // still be queued, and its later claim() and set() need a live object. Calling this from the
    // Wayland thread itself would only run into the deadline, since the task cannot start while
    // that thread waits.
    auto reply = std::make_shared<framework::Handoff<Result<T>>>();
    post([reply, work = std::move(work)] {
      const Claim claim = [&reply] { return reply->claim(); };
      reply->set(work(claim));
    });
    auto answer = reply->wait_for(deadline);
    // No answer in time is reported with the caller's text; an error from the work itself comes
    // back unchanged through the return below.
    if (!answer) return make_error(timeout_text);
    return std::move(*answer);
  }
  template <class T>
  Result<T> call(std::function<Result<T>(const Claim&)> work) {
    return call<T>(std::move(work), timings.call_deadline);
  }
};

namespace {

void registry_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
  auto* state = static_cast<WlrSeat::State*>(data);
  state->globals.push_back({interface, version});
  const std::string_view which = interface;
  // A slot that is already filled is left alone, so with two seats announced during connect() the
  // first one is used.
  if (which == wl_seat_interface.name && !state->seat) {
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (which == zwlr_data_control_manager_v1_interface.name && !state->data_control) {
    // Binding above the announced version is a protocol error, and the clipboard takes at most 2:
    // an announced 3 is bound as 2, an announced 1 stays 1, and the clipboard then reports no
    // primary selection.
    state->data_control_version = std::min<std::uint32_t>(version, 2);
    state->data_control = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_data_control_manager_v1_interface, state->data_control_version));
  } else if (which == zwp_virtual_keyboard_manager_v1_interface.name && !state->keyboard_manager) {
    state->keyboard_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
// Removals are ignored, but the handler must exist because libwayland aborts on an event whose
// listener entry is null.
void registry_global_remove(void*, wl_registry*, std::uint32_t) {}
// libwayland keeps the pointer to this table rather than a copy, hence the static lifetime.
const wl_registry_listener kRegistryListener = {registry_global, registry_global_remove};

}  // namespace

void WlrSeat::State::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  // Written after the task is queued, so the loop finds it once awake. The eventfd adds up: three
  // posts before a read leave a count of 3, which one read clears, and the loop takes all three
  // tasks in one swap.
  const std::uint64_t one = 1;
  (void)!::write(wake, &one, sizeof one);
}

void WlrSeat::State::loop() {
  wl_display* display = link.display;
  while (true) {
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex);
      // Tasks still queued at this point are not run.
      if (stopping) return;
      ready.swap(tasks);
    }
    // Run without the mutex, so other threads can post while a slow task is under way; what they
    // add waits for the next round.
    for (auto& task : ready) task();
    if (link.broken) {
      // The compositor is gone: keep answering calls (with errors) until asked to stop.
      pollfd waiting{wake, POLLIN, 0};
      poll(&waiting, 1, -1);
      std::uint64_t count;
      (void)!::read(wake, &count, sizeof count);
      continue;
    }

    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    // Requests the tasks made sit in a client buffer; without the flush the loop could sleep while
    // the compositor has never seen them.
    wl_display_flush(display);
    pollfd waiting[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wake, POLLIN, 0}};
    const int polled = poll(waiting, 2, -1);
    // A successful prepare_read must be matched by exactly one read or cancel, also when only the
    // wake descriptor fired or poll failed.
    if (polled > 0 && (waiting[0].revents & POLLIN)) {
      if (wl_display_read_events(display) < 0) link.broken = true;
    } else {
      wl_display_cancel_read(display);
    }
    // Checked after the read; once the link is marked broken, events just read are no longer
    // dispatched.
    if (polled > 0 && (waiting[0].revents & (POLLERR | POLLHUP))) link.broken = true;
    if (!link.broken && wl_display_dispatch_pending(display) < 0) link.broken = true;
    if (waiting[1].revents & POLLIN) {
      std::uint64_t count;
      (void)!::read(wake, &count, sizeof count);
    }
  }
}

WlrSeat::State::~State() {
  // Also runs for a half-built state when connect() returns early, so each step checks that its
  // object exists. The join comes first, because everything released below is used by the thread,
  // and it waits for a task already running.
  if (thread.joinable()) {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
    thread.join();
  }
  if (link.display) {
    // These destroy their protocol objects through the display, so they go before the disconnect.
    clipboard.reset();
    keyboard.reset();
    // Globals bound but never handed on (a seat was missing).
    if (data_control) zwlr_data_control_manager_v1_destroy(data_control);
    if (keyboard_manager) zwp_virtual_keyboard_manager_v1_destroy(keyboard_manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    wl_display_flush(link.display);
    wl_display_disconnect(link.display);
  }
  // The pipes still being served end here; the clipboard that handed them over is gone.
  sends.reset();
  if (wake >= 0) close(wake);
}

Result<std::shared_ptr<WlrSeat>> WlrSeat::connect(SeatTimings timings) {
  // From here an early return releases whatever has been set up so far through ~State.
  auto state = std::make_unique<State>();
  state->timings = timings;
  auto sends = ClipboardSendWorker::start();
  if (!sends) return std::move(sends).take_error();
  state->sends = std::move(sends).value();

  state->link.display = wl_display_connect(nullptr);
  if (!state->link.display) return make_error("无法连接 Wayland 显示服务。");
  state->registry = wl_display_get_registry(state->link.display);
  wl_registry_add_listener(state->registry, &kRegistryListener, state.get());
  // The registry announces the globals during this roundtrip; before it, seat and both managers
  // are still null.
  if (!state->link.roundtrip()) return make_error("无法连接 Wayland 显示服务。");

  if (state->seat && state->data_control) {
    state->clipboard = std::make_unique<WlrClipboard>(state->link, *state->sends,
                                                      state->data_control,
                                                      state->data_control_version, state->seat);
    // The clipboard owns the manager now; a pointer left here would have ~State destroy it a
    // second time.
    state->data_control = nullptr;
  }
  if (state->seat && state->keyboard_manager) {
    state->keyboard = std::make_unique<WlrKeyboard>(state->link, state->keyboard_manager,
                                                    state->seat, timings.keymap_settle);
    state->keyboard_manager = nullptr;
  }
  // The current selections arrive in answer to the new device.
  if (!state->link.roundtrip()) return make_error("无法连接 Wayland 显示服务。");

  // Nonblocking, so that reading a count of zero returns at once instead of stalling the loop. It
  // has to exist before the thread, which polls it.
  state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return make_error("无法连接 Wayland 显示服务。");
  // Stays valid when the unique_ptr moves into the WlrSeat below: the State itself does not move,
  // and its destructor joins the thread before the memory goes.
  State* raw = state.get();
  try {
    state->thread = std::thread([raw] { raw->loop(); });
  } catch (const std::exception&) {
    return make_error("无法连接 Wayland 显示服务。");
  }
  return std::shared_ptr<WlrSeat>(new WlrSeat(std::move(state)));
}

WlrSeat::WlrSeat(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, as destroying the unique_ptr requires; this is what stops
// the thread.
WlrSeat::~WlrSeat() = default;

const std::vector<WaylandGlobal>& WlrSeat::globals() const { return state_->globals; }
bool WlrSeat::has_data_control() const {
  return state_->clipboard && state_->clipboard->available();
}
bool WlrSeat::has_primary_selection() const {
  return state_->clipboard && state_->clipboard->has_primary();
}
bool WlrSeat::has_virtual_keyboard() const {
  return state_->keyboard && state_->keyboard->available();
}

Result<SelectionContents> WlrSeat::read(SelectionKind kind) {
  WlrClipboard* clipboard = state_->clipboard.get();
  if (!clipboard) return make_error("无法访问剪贴板。");
  return state_->call<SelectionContents>(
      [clipboard, kind](const Claim& claim) -> Result<SelectionContents> {
        if (!claim()) return make_error(timeout_description());
        return clipboard->read(kind, false);
      });
}

Result<std::string> WlrSeat::read_text(SelectionKind kind) {
  WlrClipboard* clipboard = state_->clipboard.get();
  if (!clipboard) return make_error("无法访问剪贴板。");
  auto contents = state_->call<SelectionContents>(
      [clipboard, kind](const Claim& claim) -> Result<SelectionContents> {
        if (!claim()) return make_error(timeout_description());
        return clipboard->read(kind, true);
      });
  if (!contents) return std::move(contents).take_error();
  const std::string* text = contents.value().text();
  if (!text) return make_error(no_text_description(kind));
  // The bytes come from another program and need not be valid UTF-8.
  return sanitize_utf8(*text);
}

Status WlrSeat::write(SelectionKind kind, SelectionContents contents) {
  WlrClipboard* clipboard = state_->clipboard.get();
  if (!clipboard) return make_error("无法取得剪贴板的所有权。");
  // The task may outlive this call after a timeout, so it shares ownership of the contents;
  // copying the closure then copies a pointer, not the data.
  auto shared = std::make_shared<const SelectionContents>(std::move(contents));
  // A write the deadline overtook never lands: the caller already counts it as failed (a
  // selection marker, say, that the run no longer waits for).
  auto done = state_->call<bool>([clipboard, kind, shared](const Claim& claim) -> Result<bool> {
    if (!claim()) return make_error(timeout_description());
    if (auto written = clipboard->write(kind, *shared); !written) {
      return std::move(written).take_error();
    }
    return true;
  });
  if (!done) return std::move(done).take_error();
  return {};
}

Result<SavedClipboard> WlrSeat::save_clipboard() {
  WlrClipboard* clipboard = state_->clipboard.get();
  // Without a clipboard this succeeds with a default SavedClipboard instead of an error.
  if (!clipboard) return SavedClipboard{};
  // Beyond its own deadline the save is still reading; the run leaves the clipboard alone.
  return state_->call<SavedClipboard>(
      [clipboard](const Claim& claim) -> Result<SavedClipboard> {
        if (!claim()) return make_error(clipboard_too_slow_text());
        return clipboard->save();
      },
      kSaveClipboardDeadline + kTargetDeadline + state_->timings.call_deadline,
      clipboard_too_slow_text());
}

Status WlrSeat::put_back_clipboard(const SavedClipboard& saved, ClipboardMark since) {
  WlrClipboard* clipboard = state_->clipboard.get();
  if (!clipboard) return make_error("无法取得剪贴板的所有权。");
  // Copied because the task can run after this call has timed out and the caller's object is gone.
  auto shared = std::make_shared<const SavedClipboard>(saved);
  // Never dropped: a write of ours that was under way when its caller gave up may land late,
  // and this, queued after it, still puts the user's clipboard back over it.
  auto done = state_->call<bool>([clipboard, shared, since](const Claim&) -> Result<bool> {
    if (auto put = clipboard->put_back(*shared, since); !put) return std::move(put).take_error();
    return true;
  });
  if (!done) return std::move(done).take_error();
  return {};
}

ClipboardMark WlrSeat::clipboard_mark() const {
  // A seat without a clipboard always gives 0, so two marks taken from it compare equal.
  return state_->clipboard ? state_->clipboard->foreign_changes() : 0;
}

bool WlrSeat::wait_for_clipboard_fetch(std::chrono::steady_clock::time_point since,
                                       std::chrono::milliseconds deadline) {
  // Waits on the calling thread, not through call(), so the Wayland thread stays free to handle
  // events meanwhile.
  return state_->clipboard && state_->clipboard->wait_for_fetch(since, deadline);
}

Status WlrSeat::press(const std::vector<std::string>& modifiers, std::uint32_t keysym) {
  WlrKeyboard* keyboard = state_->keyboard.get();
  if (!keyboard) return make_error("无法创建键盘事件。");
  // The claim is passed on instead of asked here: the keyboard may first sleep until its keymap
  // has settled, and asks just before the first key. A caller that times out during that sleep
  // therefore gets no late keystroke.
  auto done = state_->call<bool>([keyboard, modifiers, keysym](const Claim& claim) -> Result<bool> {
    if (auto pressed = keyboard->press(modifiers, keysym, claim); !pressed) {
      return std::move(pressed).take_error();
    }
    return true;
  });
  if (!done) return std::move(done).take_error();
  return {};
}

}  // namespace tessivo::wayland_desktop
