// The settings file as the user, another tool or a damaged disk may leave it. A record that is
// read must write back to text that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/polish_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = tessivo::parse_polish_settings(text);
  if (!settings) return 0;
  const auto written = tessivo::format_polish_settings(settings.value());
  if (!written) std::abort();
  const auto again = tessivo::parse_polish_settings(written.value());
  if (!again || !(again.value() == settings.value())) std::abort();
  return 0;
}
