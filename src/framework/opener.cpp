/*
 * Checks an address with is_external_link, then starts xdg-open on it without waiting for it to
 * finish.
 */
#include "framework/opener.h"
#include "framework/texts.h"

#include <glib.h>

#include <string>

#include "common/handles.h"
#include "framework/navigation.h"

namespace tessivo::framework {

Status open_external(std::string_view url) {
  if (!is_external_link(url)) {
    return make_error(texts().link_schemes_only);
  }
  // The argument vector needs writable, zero-terminated text, which a string_view does not
  // promise.
  std::string address(url);
  char* argv[] = {const_cast<char*>("xdg-open"), address.data(), nullptr};
  GError* raw = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the opener itself, so no zombie is left.
  const gboolean started = g_spawn_async(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDIN_FROM_DEV_NULL),
      nullptr, nullptr, nullptr, &raw);
  GErrorPtr error = adopt(raw);
  // Only a failure to start the process shows up here, such as xdg-open missing from the PATH. An
  // opener that starts and then fails still counts as success, because its exit status is not
  // collected.
  if (!started) {
    return make_error(texts().cannot_open_link + (error ? error->message : "unknown error"));
  }
  return {};
}

}  // namespace tessivo::framework
