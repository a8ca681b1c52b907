#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "common/result.h"
#include "desktop/portal/portal_request.h"

namespace tessivo::portal {

inline constexpr char kGlobalShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";

// One shortcut as the desktop holds it: the id we bound it under, its description, and the
// trigger the desktop actually assigned in its own words (the user may have picked another one
// in the desktop's dialog, or none yet).
struct AssignedShortcut {
  std::string id;
  std::string description;
  std::string trigger_description;

  bool operator==(const AssignedShortcut&) const = default;
};

// What to bind: the id, a description the desktop shows, and the trigger we would like in the
// portal's shortcut syntax ("ALT+j").
struct ShortcutRequest {
  std::string id;
  std::string description;
  std::string preferred_trigger;
};

// A client of the GlobalShortcuts portal with one session. The desktop allows binding once per
// session, so binding again closes the session and opens a new one. Activated and Deactivated of
// our session reach the listener as (id, pressed). Every operation answers once, on the main
// thread; destroying the client closes its session and drops pending answers.
class GlobalShortcuts {
 public:
  using Listener = std::function<void(const std::string& id, bool pressed)>;
  using Assigned = std::function<void(Result<std::vector<AssignedShortcut>>)>;

  GlobalShortcuts(GDBusConnection* connection, Listener listener);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // The portal interface's version; 0 when the desktop has none.
  void read_version(std::function<void(std::uint32_t)> done);

  // Binds exactly these shortcuts in a fresh session; answers with what the desktop assigned.
  void bind(std::vector<ShortcutRequest> shortcuts, Assigned done);
  // Reads back what the desktop holds for the current session.
  void list(Assigned done);

  bool has_session() const { return !session_.empty(); }
  const std::string& session_handle() const { return session_; }

 private:
  void create_session(const std::vector<ShortcutRequest>& shortcuts,
                      std::function<void(Status)> done);
  void close_session();
  void subscribe_signals();
  static void on_signal(GDBusConnection*, const char*, const char*, const char*,
                        const char* signal, GVariant* parameters, gpointer data);

  Requests requests_;
  Listener listener_;
  std::string session_;
  guint activated_ = 0;
  guint deactivated_ = 0;
};

// The shortcuts of a portal answer (a(sa{sv}) under "shortcuts"); empty when there are none.
std::vector<AssignedShortcut> assigned_shortcuts(const Response& response);

}  // namespace tessivo::portal
