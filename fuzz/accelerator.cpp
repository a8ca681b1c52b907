// Accelerator strings as the page stores them and as any caller of the shortcut service may
// send them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = tessivo::framework::parse_accelerator(text);
  if (!parsed) return 0;
  if (parsed.value().keysym == 0 || parsed.value().modifiers == 0) std::abort();
  (void)tessivo::framework::check_global_shortcut(parsed.value(), text);
  return 0;
}
