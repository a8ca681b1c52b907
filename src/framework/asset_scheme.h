#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "framework/config.h"

namespace tessivo::framework {

// Serves the embedded page under `<scheme>://<host>/` to every view of `context`, each response
// carrying the configured content security policy. The scheme is registered as secure and
// CORS-enabled so that module scripts and local storage work as on an https origin.
// `bundle` and `page` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, GResource* bundle, const PageConfig& page);

}  // namespace tessivo::framework
