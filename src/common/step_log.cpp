#include "common/step_log.h"

#include <glib.h>

namespace tessivo {
namespace {

constexpr const char* kDomain = "tessivo-steps";

// Asked once: the environment that decides it does not change while the program runs.
bool steps_wanted() {
  static const bool wanted = !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kDomain);
  return wanted;
}

}  // namespace

void log_step(std::string_view step) {
  if (!steps_wanted()) return;
  g_log(kDomain, G_LOG_LEVEL_DEBUG, "%" G_GINT64_FORMAT " %.*s", g_get_monotonic_time(),
        static_cast<int>(step.size()), step.data());
}

}  // namespace tessivo
