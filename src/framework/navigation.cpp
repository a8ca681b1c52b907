/*
 * Decides by parsed URI parts, not by text prefixes, whether an address belongs to the
 * application's page or may go to the desktop. Both tests answer false for text that does not
 * parse.
 */
#include "framework/navigation.h"

#include <glib.h>

#include <memory>
#include <string>

namespace tessivo::framework {
namespace {

struct UriDeleter {
  void operator()(GUri* uri) const {
    if (uri) g_uri_unref(uri);
  }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

UriPtr parse(std::string_view text) {
  // GUri reads up to the terminating zero, so an embedded zero byte is refused outright.
  if (text.find('\0') != std::string_view::npos) return nullptr;
  // GLib parses absolute URIs only here, so a relative reference such as "a/b" gives null.
  return UriPtr(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, nullptr));
}

}  // namespace

bool is_page_address(std::string_view uri, const PageConfig& page) {
  const UriPtr parsed = parse(uri);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed.get());
  // The host is tested for null before the comparison, and it must match exactly, while the scheme
  // ignores case. A port of -1 means none was written, so an address with the right host and ":80"
  // is refused, as is one with user information.
  return g_ascii_strcasecmp(g_uri_get_scheme(parsed.get()), page.scheme.c_str()) == 0 && host &&
         page.host == host && g_uri_get_userinfo(parsed.get()) == nullptr &&
         g_uri_get_port(parsed.get()) == -1;
}

bool is_external_link(std::string_view uri) {
  const UriPtr parsed = parse(uri);
  if (!parsed) return false;
  const std::string scheme = g_uri_get_scheme(parsed.get());
  if (scheme == "http" || scheme == "https") {
    const char* host = g_uri_get_host(parsed.get());
    return host && *host;
  }
  return scheme == "mailto" || scheme == "tel";
}

}  // namespace tessivo::framework
