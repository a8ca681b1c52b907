#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "common/handles.h"
#include "common/result.h"

namespace tessivo::portal {

inline constexpr char kPortalBusName[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalObjectPath[] = "/org/freedesktop/portal/desktop";

// How the desktop answered one request: 0 granted, 1 the user cancelled, 2 the request ended
// in another way (denied by policy, dialog closed, backend failure).
struct Response {
  std::uint32_t code = 2;
  GVariantPtr results;  // a{sv}, never null

  // A member of `results` of the given type, or null; owned by the caller.
  GVariantPtr lookup(const char* key, const GVariantType* type) const;
};

// A fresh token for handle_token and session_handle_token: unique within this process, made
// only of characters that an object path element allows.
std::string make_token();

// The object path the portal derives from our unique bus name and a token:
// /org/freedesktop/portal/desktop/{kind}/{sender without ':' and with '.' as '_'}/{token}.
std::string handle_path(GDBusConnection* connection, std::string_view kind,
                        std::string_view token);

// Reads the `version` property of a portal interface; 0 when the portal or the interface is
// missing, so callers can treat "absent" and "too old" alike.
void read_portal_version(GDBusConnection* connection, GCancellable* cancellable,
                         const char* interface, std::function<void(std::uint32_t)> done);

// Portal methods that take a handle_token answer through a Request object: the reply to the
// call only names the object, and the outcome arrives later as its Response signal. This class
// owns the calls in flight for one client. It subscribes to the Response before making the call
// (a fast portal can answer before the reply arrives), follows the path the portal returns when
// it differs (portals older than the handle_token convention), and delivers exactly one outcome
// per call: the Response, or the call's error. Destroying it drops every pending call without
// running its handler. Main thread only.
class Requests {
 public:
  using Handler = std::function<void(Result<Response>)>;
  // Receives the handle token and returns the call's parameters (a floating reference is fine).
  using Parameters = std::function<GVariant*(const std::string& handle_token)>;

  explicit Requests(GDBusConnection* connection);
  ~Requests();
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  void call(const char* interface, const char* method, const Parameters& parameters,
            Handler handler);

  // A plain method call on the portal object (no Request), for methods that answer at once.
  void call_plain(const char* interface, const char* method, GVariant* parameters,
                  std::function<void(Result<GVariantPtr>)> handler);

  GDBusConnection* connection() const { return connection_.get(); }
  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  struct Pending;
  void subscribe(Pending& pending, const std::string& path);
  void finish(Pending* pending, Result<Response> outcome);
  static void on_reply(GObject* source, GAsyncResult* result, gpointer data);
  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data);

  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<GCancellable> cancellable_;
  // A call in flight is shared by this list (until its outcome is delivered) and by its reply
  // callback (until the reply arrives), so whichever of the Response and the reply comes first,
  // the other still finds the record and sees that it has finished.
  std::list<std::shared_ptr<Pending>> pending_;
};

// The finished text for a D-Bus error of a portal call.
std::string describe_call_error(const GError* error);

}  // namespace tessivo::portal
