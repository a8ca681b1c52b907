#pragma once

#include <string_view>

namespace tessivo {

// Marks one step of a run on the monotonic clock ("<microseconds> <step>"), so that the
// benchmarks can show where the time between a press and the provider's request goes. Silent
// unless G_MESSAGES_DEBUG names the "tessivo-steps" log domain; then each mark is one debug
// line on standard error. Nothing of the user's text or settings goes into a step's name.
void log_step(std::string_view step);

}  // namespace tessivo
