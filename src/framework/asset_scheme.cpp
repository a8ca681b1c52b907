/*
 * Answers a web view's requests for the application's own scheme out of a GResource bundle.
 * Registration hands WebKit a handler together with a small record of borrowed pointers. For each
 * request the handler checks the address, maps its path to a bundle path, looks up the bytes and
 * streams them with a MIME type and restrictive headers. The check, the mapping and the lookup can
 * each fail, and the request then ends with a not-found error in place of a response.
 */
#include "framework/asset_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "common/handles.h"
#include "framework/assets.h"
#include "framework/navigation.h"

namespace tessivo::framework {
namespace {

// Both pointers are borrowed: deleting the record frees neither the bundle nor the configuration.
struct SchemeData {
  GResource* bundle;
  const PageConfig* page;
};

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_page_address(uri, *scheme->page)) {
    fail(request, "not an address of this application");
    return;
  }
  // The path comes without the query, so `index.html?view=result` is looked up as
  // `/app/assets/index.html`.
  auto path = asset_resource_path(webkit_uri_scheme_request_get_path(request));
  if (!path) {
    fail(request, path.error());
    return;
  }
  GError* raw = nullptr;
  GBytes* bytes = g_resource_lookup_data(scheme->bundle, path.value().c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, &raw);
  // Adopted only so that it is freed; the page gets the message below instead of GLib's.
  GErrorPtr error = adopt(raw);
  if (!bytes) {
    fail(request, "no such page file: " + path.value());
    return;
  }
  // The stream takes its own reference to the bytes, so the one from the lookup can be dropped
  // before the response is sent.
  const gsize size = g_bytes_get_size(bytes);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  const std::string mime(mime_type_for(path.value()));
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  // The response takes ownership of the header list. Once a header list is given, the view
  // reads the type from it, so it is named there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_set_content_type(headers, mime.c_str(), nullptr);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              scheme->page->content_security_policy.c_str());
  // With nosniff the view goes by the declared type, so a script whose extension has no row in the
  // MIME table would not run.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, GResource* bundle, const PageConfig& page) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page.scheme.c_str());
  // On the heap because `serve` reads it long after this function has returned; WebKit calls the
  // deleter below when it drops the handler.
  auto* data = new SchemeData{bundle, &page};
  webkit_web_context_register_uri_scheme(
      context, page.scheme.c_str(), serve, data,
      [](gpointer p) { delete static_cast<SchemeData*>(p); });
}

}  // namespace tessivo::framework
