#include "lib/run.h"

#include <cstdio>

namespace tessivo {

int run(int, char**) {
  std::fputs("Tessivo: the application shell is not assembled yet.\n", stderr);
  return 1;
}

}  // namespace tessivo
