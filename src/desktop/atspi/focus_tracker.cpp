#include "desktop/atspi/focus_tracker.h"

#include <atspi/atspi.h>

#include <functional>

#include "common/handles.h"
#include "desktop/atspi/accessibility_bus.h"
#include "framework/main_thread.h"

namespace tessivo::atspi {
namespace {

constexpr const char* kFocusEvent = "object:state-changed:focused";
const AccessibleRef kDesktopRoot{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
// A walk visits at most this many objects: a window of a few thousand widgets is already far
// larger than an editor, and a bigger one would not finish inside the budget anyway.
constexpr int kMaxVisited = 4000;

using Focused = FocusTracker::FocusedObject;

struct Walk {
  GDBusConnection* bus;
  const CallBudget& budget;
  int visited = 0;

  // Depth first from `node`, whose states are known, to the first object with the focus, and
  // below it to the deepest one.
  // Nodes without SHOWING are still entered: some toolkits leave it off containers whose
  // children are plainly on screen. Containers that manage their descendants are not, since
  // their children are created on demand and may be countless.
  std::optional<Focused> focused_below(const AccessibleRef& node, const AccessibleStates& states) {
    if (states.has(ATSPI_STATE_MANAGES_DESCENDANTS) || states.has(ATSPI_STATE_DEFUNCT)) {
      if (states.has(ATSPI_STATE_FOCUSED)) return Focused{node, states};
      return std::nullopt;
    }
    if (states.has(ATSPI_STATE_FOCUSED)) {
      // A browser marks its document focused while a field inside it has the focus too; the
      // deepest focused object is the one that takes the keys.
      if (auto deeper = focused_among_children(node)) return deeper;
      return Focused{node, states};
    }
    return focused_among_children(node);
  }

  std::optional<Focused> focused_among_children(const AccessibleRef& node) {
    auto children = accessible_children(bus, node, budget);
    if (!children) return std::nullopt;
    for (const auto& child : *children) {
      if (++visited > kMaxVisited) return std::nullopt;
      auto child_states = accessible_states(bus, child, budget);
      if (!child_states) continue;
      if (auto found = focused_below(child, *child_states)) return found;
    }
    return std::nullopt;
  }

  // The active top-level windows of every application, then the focused object inside them.
  std::optional<Focused> focused_in_active_window() {
    auto applications = accessible_children(bus, kDesktopRoot, budget);
    if (!applications) return std::nullopt;
    for (const auto& application : *applications) {
      auto windows = accessible_children(bus, application, budget);
      if (!windows) continue;
      for (const auto& window : *windows) {
        auto states = accessible_states(bus, window, budget);
        if (!states || !states->has(ATSPI_STATE_ACTIVE)) continue;
        if (auto found = focused_below(window, *states)) return found;
      }
    }
    return std::nullopt;
  }
};

}  // namespace

// The AT-SPI listener lives on the main thread: libatspi dispatches its events there, on the
// default main context that GTK's own accessibility bridge shares.
struct FocusTracker::Listener {
  GObjectPtr<AtspiEventListener> listener;

  static void on_event(AtspiEvent* event, void* data) {
    auto* tracker = static_cast<std::weak_ptr<FocusTracker>*>(data);
    if (auto self = tracker->lock(); self && event->source) {
      auto* object = ATSPI_OBJECT(event->source);
      if (object->app && object->app->bus_name && object->path) {
        self->focus_changed(AccessibleRef{object->app->bus_name, object->path},
                            event->detail1 != 0);
      }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  static void forget(void* data) { delete static_cast<std::weak_ptr<FocusTracker>*>(data); }
};

std::shared_ptr<FocusTracker> FocusTracker::start() {
  std::shared_ptr<FocusTracker> tracker(new FocusTracker());
  // atspi_init answers 0 when it started now and 1 when the application (GTK's bridge) already
  // had; anything else means there is no accessibility bus to listen on.
  if (atspi_init() > 1) return tracker;
  auto listener = std::make_unique<Listener>();
  listener->listener.reset(atspi_event_listener_new(
      &Listener::on_event, new std::weak_ptr<FocusTracker>(tracker), &Listener::forget));
  GError* raw = nullptr;
  if (atspi_event_listener_register(listener->listener.get(), kFocusEvent, &raw)) {
    tracker->listener_ = std::move(listener);
  }
  GErrorPtr error = adopt(raw);
  return tracker;
}

FocusTracker::~FocusTracker() {
  if (!listener_) return;
  // Deregistering talks to libatspi, which belongs to the main thread.
  auto deregister = [listener = std::shared_ptr<Listener>(std::move(listener_))]() {
    GError* raw = nullptr;
    atspi_event_listener_deregister(listener->listener.get(), kFocusEvent, &raw);
    GErrorPtr error = adopt(raw);
  };
  if (framework::on_main_thread()) {
    deregister();
  } else {
    framework::post_to_main(deregister);
  }
}

void FocusTracker::focus_changed(AccessibleRef object, bool gained) {
  std::lock_guard lock(mutex_);
  if (gained) {
    focused_ = std::move(object);
  } else if (focused_ == object) {
    focused_.reset();
  }
}

std::optional<AccessibleRef> FocusTracker::last_focused() {
  std::lock_guard lock(mutex_);
  return focused_;
}

std::optional<FocusTracker::FocusedObject> FocusTracker::find_focused(GDBusConnection* bus,
                                                                     const CallBudget& budget) {
  // The listener's object is trusted only if it still says it has the focus: its event may be
  // late, or the focus may have moved to a program that sends no accessibility events at all.
  if (auto last = last_focused()) {
    auto states = accessible_states(bus, *last, budget);
    if (states && states->has(ATSPI_STATE_FOCUSED) && !states->has(ATSPI_STATE_DEFUNCT)) {
      // A document that keeps its focused state when a field inside it gets the focus (a
      // browser whose tree was built after the field was clicked sent no event for the field).
      if (!states->has(ATSPI_STATE_EDITABLE)) {
        if (auto deeper = Walk{bus, budget}.focused_below(*last, *states)) return deeper;
      }
      return Focused{std::move(*last), *states};
    }
  }
  return Walk{bus, budget}.focused_in_active_window();
}

std::optional<FocusTracker::FocusedObject> FocusTracker::focused_object() {
  const CallBudget budget(kBudget);
  auto bus = accessibility_bus();
  if (!bus) return std::nullopt;
  return find_focused(bus.get(), budget);
}

FocusedTarget FocusTracker::focused_target() {
  const CallBudget budget(kBudget);
  auto bus = accessibility_bus();
  if (!bus) return {};
  auto focused = find_focused(bus.get(), budget);
  if (!focused) return {};

  FocusedTarget target;
  target.element = focused->object.bus_name + " " + focused->object.path;
  target.pid = bus_name_process(bus.get(), focused->object.bus_name, budget);
  const auto role = accessible_role(bus.get(), focused->object, budget);
  target.terminal = role && *role == static_cast<std::uint32_t>(ATSPI_ROLE_TERMINAL);
  target.editable = focused->states.has(ATSPI_STATE_EDITABLE) && !target.terminal;
  return target;
}

}  // namespace tessivo::atspi
