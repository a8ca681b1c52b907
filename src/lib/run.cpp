#include "lib/run.h"

#include <gio/gio.h>
#include <sys/prctl.h>

#include "framework/app.h"
#include "lib/assembly.h"

// Generated from config/ and the page's files by cmake/assets.cmake.
extern "C" GResource* tessivo_assets_get_resource(void);

namespace tessivo {

int run(int argc, char** argv) {
  // API keys pass through this process's memory. Without this, a crash would write them into a
  // core file, and other processes of the same user could read them through ptrace or /proc.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  framework::Builder builder;
  assemble(builder);
  builder.assets(tessivo_assets_get_resource());
  return builder.run(argc, argv);
}

}  // namespace tessivo
