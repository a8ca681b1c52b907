#include "lib/run.h"

#include <gio/gio.h>
#include <sys/resource.h>

#include "framework/app.h"
#include "lib/assembly.h"

// Generated from config/ and the page's files by cmake/assets.cmake.
extern "C" GResource* tessivo_assets_get_resource(void);

namespace tessivo {

int run(int argc, char** argv) {
  // API keys pass through this process's memory, so a crash must not write them into a core
  // file: the core size limit of zero keeps the kernel (and a core handler that honours the limit)
  // from keeping one. The process stays dumpable on purpose: the desktop portal identifies its
  // caller through /proc/<pid>/root, which a non-dumpable process of a normal user hides, and then
  // refuses every request. Key buffers are wiped after use (common/secret.h), so what another
  // process of the same user could read through /proc is what it could read from the key store.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  framework::Builder builder;
  assemble(builder);
  builder.assets(tessivo_assets_get_resource());
  return builder.run(argc, argv);
}

}  // namespace tessivo
