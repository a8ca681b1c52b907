#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/desktop.h"
#include "desktop/atspi/accessible_queries.h"

namespace tessivo::atspi {

// Knows which accessible object has the keyboard focus. An AT-SPI listener on the main thread
// notes every focus change; a question from any thread then checks that object afresh over a
// private bus connection and, when it no longer has the focus, walks the active window instead.
// Either way the answer reflects the state at the moment of the question.
class FocusTracker {
 public:
  // Main thread, GTK initialised. Without an accessibility bus the tracker still answers (by
  // the walk, or the neutral value).
  static std::shared_ptr<FocusTracker> start();
  ~FocusTracker();

  FocusTracker(const FocusTracker&) = delete;
  FocusTracker& operator=(const FocusTracker&) = delete;

  // Any thread; never fails. `terminal` is set from the accessible role only: the caller adds
  // what the X window class says.
  FocusedTarget focused_target();

  // The object that has the focus now and its states, by the same rules; for callers that
  // want to ask the object more (its text, say).
  struct FocusedObject {
    AccessibleRef object;
    AccessibleStates states;
  };
  std::optional<FocusedObject> focused_object();

  // The whole question is bounded by this budget.
  static constexpr std::chrono::milliseconds kBudget{1500};

 private:
  struct Listener;
  FocusTracker() = default;

  void focus_changed(AccessibleRef object, bool gained);
  std::optional<FocusedObject> find_focused(GDBusConnection* bus, const CallBudget& budget);
  std::optional<AccessibleRef> last_focused();

  std::mutex mutex_;
  std::optional<AccessibleRef> focused_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace tessivo::atspi
