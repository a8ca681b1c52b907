// A start-up that failed: the windows go, and the user reads why in a dialog that may offer
// to mend the cause and start again.
#include "framework/application.h"

#include "framework/startup_failure.h"

namespace tessivo::framework {

void Application::fail_start_up(const std::string& text) {
  // The application does not start: no window stays open while the user reads why.
  windows_.clear();
  start_failed_ = true;
  const std::string title = options_.config.identity.product_name;
  if (!options_.failure_dialog || !gdk_display_get_default()) {
    report_startup_failure(text, title, false);
    quit(1);
    return;
  }
  // The dialog waits on the application's own loop, so a termination signal ends it as it
  // ends a running application.
  StartupFailureOffer offer;
  if (options_.describe_failure) offer = options_.describe_failure(*this, text);
  show_startup_failure(text, title, offer, [this, offer, title](bool recover) {
    if (!recover) {
      quit(1);
      return;
    }
    if (Status mended = offer.recover(); !mended) {
      StartupFailureOffer closing;
      closing.close_label = offer.close_label;
      show_startup_failure(mended.error(), title, closing, [this](bool) { quit(1); });
      return;
    }
    start_failed_ = false;
    first_activation();
  });
}

}  // namespace tessivo::framework
