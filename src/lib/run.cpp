#include "lib/run.h"

#include <gio/gio.h>

#include "framework/app.h"
#include "lib/assembly.h"

// Generated from config/ and the page's files by cmake/assets.cmake.
extern "C" GResource* tessivo_assets_get_resource(void);

namespace tessivo {

int run(int argc, char** argv) {
  framework::Builder builder;
  assemble(builder);
  builder.assets(tessivo_assets_get_resource());
  return builder.run(argc, argv);
}

}  // namespace tessivo
