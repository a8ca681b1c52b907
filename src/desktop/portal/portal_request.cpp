/*
 * Sends calls to the desktop portal over D-Bus and turns the late answers into C++ callbacks. A
 * call made through Requests gets a fresh token, from which the path of its request object is
 * worked out, so the Response signal can be subscribed to before the call leaves. Reply and signal
 * may then come in either order; the signal, or a failed reply, leads to finish(), which takes the
 * record off the list and runs the handler once. Version reads and plain calls skip this
 * bookkeeping and are answered by the reply itself.
 */
#include "desktop/portal/portal_request.h"

#include <unistd.h>

#include <atomic>
#include <utility>

namespace tessivo::portal {

GVariantPtr Response::lookup(const char* key, const GVariantType* type) const {
  if (!results) return nullptr;
  return GVariantPtr(g_variant_lookup_value(results.get(), key, type));
}

std::string make_token() {
  // The process id keeps two instances apart on one bus; the counter keeps calls apart.
  static std::atomic<unsigned> counter{0};
  return "tessivo_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// The result has to match the path the portal derives, or the Response is listened for in the
// wrong place until the reply names the real one. With the unique name :1.42, kind request and
// token tessivo_900_1, the sender becomes 1_42 and the path
// /org/freedesktop/portal/desktop/request/1_42/tessivo_900_1. The connection must be one to a
// message bus, which gives it a unique name.
std::string handle_path(GDBusConnection* connection, std::string_view kind,
                        std::string_view token) {
  std::string sender = g_dbus_connection_get_unique_name(connection);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalObjectPath) + "/" + std::string(kind) + "/" + sender + "/" +
         std::string(token);
}

std::string describe_call_error(const GError* error) {
  if (!error) return "桌面门户没有回应。";
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return "这个桌面没有提供桌面门户（xdg-desktop-portal）。";
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)) {
    return "这个桌面的门户不支持所需的功能。";
  }
  // An error sent by the other side carries a remote name, and GLib puts a prefix such as
  // "GDBus.Error:org.freedesktop.DBus.Error.Failed: " before its text. Stripping that prefix edits
  // the message in place, so it is done on a copy of the const error.
  GCharPtr remote(g_dbus_error_get_remote_error(error));
  std::string message = error->message ? error->message : "";
  if (remote) {
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    message = copy->message;
    g_error_free(copy);
  }
  return "桌面门户报告错误：" + message;
}

// `done` moves to the heap to pass through the C callback's void pointer, and the unique_ptr in
// the callback frees it on every path. After a cancel `done` is not run; otherwise it runs once,
// with 0 if the call failed or the property is not a uint32.
void read_portal_version(GDBusConnection* connection, GCancellable* cancellable,
                         const char* interface, std::function<void(std::uint32_t)> done) {
  auto* handler = new std::function<void(std::uint32_t)>(std::move(done));
  g_dbus_connection_call(
      connection, kPortalBusName, kPortalObjectPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::uint32_t)>> handler(
            static_cast<std::function<void(std::uint32_t)>*>(data));
        GError* raw = nullptr;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error = adopt(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        std::uint32_t version = 0;
        if (reply) {
          GVariant* boxed = nullptr;
          g_variant_get(reply.get(), "(v)", &boxed);
          GVariantPtr value(boxed);
          if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
            version = g_variant_get_uint32(value.get());
          }
        }
        (*handler)(version);
      },
      handler);
}

struct Requests::Pending {
  Requests* owner = nullptr;
  std::string path;
  guint subscription = 0;
  Handler handler;
  // Set once the outcome has been delivered; `owner` may be gone after that.
  bool finished = false;
};

Requests::Requests(GDBusConnection* connection)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      cancellable_(g_cancellable_new()) {}

Requests::~Requests() {
  // Cancelling first makes every reply callback still queued return without touching a
  // Pending record; unsubscribing guarantees no Response handler runs after this.
  g_cancellable_cancel(cancellable_.get());
  for (auto& pending : pending_) {
    if (pending->subscription) {
      g_dbus_connection_signal_unsubscribe(connection_.get(), pending->subscription);
    }
  }
}

// Replaces an earlier subscription, so a record listens on one path at a time. GDBus gets a bare
// pointer to the record, which must therefore stay alive until the subscription is removed;
// pending_, and then finish(), hold it that long.
void Requests::subscribe(Pending& pending, const std::string& path) {
  if (pending.subscription) {
    g_dbus_connection_signal_unsubscribe(connection_.get(), pending.subscription);
  }
  pending.path = path;
  pending.subscription = g_dbus_connection_signal_subscribe(
      connection_.get(), kPortalBusName, "org.freedesktop.portal.Request", "Response",
      path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Requests::on_response,
      &pending, nullptr);
}

void Requests::call(const char* interface, const char* method, const Parameters& parameters,
                    Handler handler) {
  const std::string token = make_token();
  auto pending = std::make_shared<Pending>();
  pending->owner = this;
  pending->handler = std::move(handler);
  pending_.push_back(pending);
  // The match rule goes to the bus before the call on the same connection, so the bus knows it
  // by the time the portal can answer.
  subscribe(*pending, handle_path(connection_.get(), "request", token));
  // The same token goes into the parameters, so that the portal places its request object at the
  // path subscribed to above. The reply callback gets its own shared_ptr on the heap, which keeps
  // the record alive even if finish() has already taken it off the list.
  g_dbus_connection_call(connection_.get(), kPortalBusName, kPortalObjectPath, interface, method,
                         parameters(token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_.get(), &Requests::on_reply,
                         new std::shared_ptr<Pending>(std::move(pending)));
}

void Requests::on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Pending>> held(static_cast<std::shared_ptr<Pending>*>(data));
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error = adopt(raw_error);
  // This check comes before the record is used, because after a cancel `owner` may already be
  // destroyed.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  Pending* pending = held->get();
  // The Response came first and the call is over: the reply has nothing left to do.
  if (pending->finished) return;
  Requests* self = pending->owner;
  if (!reply) {
    self->finish(pending, make_error(describe_call_error(error.get())));
    return;
  }
  const char* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  // `path` borrows from `reply`, and the conversion to std::string copies it. When the path is the
  // expected one the subscription is left alone, so no signal can slip through between
  // unsubscribing and subscribing again.
  if (pending->subscription && pending->path != path) self->subscribe(*pending, path);
}

void Requests::on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // g_variant_get needs a matching type, so a signal of another shape is ignored and the call
  // stays open.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  Response response;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
  response.results.reset(results);
  // A cancelled or denied request is still delivered as a Response, with code 1 or 2; an error
  // result means the call itself failed. finish() may free `pending`, so nothing may use it
  // afterwards.
  pending->owner->finish(pending, std::move(response));
}

void Requests::finish(Pending* pending, Result<Response> outcome) {
  // The record leaves the list before its handler runs: the handler may start new calls or
  // even destroy this object.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->get() != pending) continue;
    std::shared_ptr<Pending> mine = std::move(*it);
    pending_.erase(it);
    mine->finished = true;
    if (mine->subscription) {
      g_dbus_connection_signal_unsubscribe(connection_.get(), mine->subscription);
      mine->subscription = 0;
    }
    Handler handler = std::move(mine->handler);
    mine.reset();
    handler(std::move(outcome));
    // Past the handler neither a member nor the iterator may be used: `this` may be gone and `it`
    // has been erased.
    return;
  }
}

// These calls have no Pending record. The callback uses nothing of this object, so the cancel in
// the destructor is enough to silence them. A floating `parameters` is consumed by the call, and
// the null reply type accepts any shape, which leaves checking it to the handler.
void Requests::call_plain(const char* interface, const char* method, GVariant* parameters,
                          std::function<void(Result<GVariantPtr>)> handler) {
  auto* held = new std::function<void(Result<GVariantPtr>)>(std::move(handler));
  g_dbus_connection_call(
      connection_.get(), kPortalBusName, kPortalObjectPath, interface, method, parameters,
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<GVariantPtr>)>> handler(
            static_cast<std::function<void(Result<GVariantPtr>)>*>(data));
        GError* raw = nullptr;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error = adopt(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (!reply) {
          (*handler)(make_error(describe_call_error(error.get())));
          return;
        }
        (*handler)(std::move(reply));
      },
      held);
}

}  // namespace tessivo::portal
