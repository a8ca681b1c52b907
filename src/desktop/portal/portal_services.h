#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "common/result.h"
#include "desktop/portal/portal_trigger.h"
#include "desktop/portal/remote_keyboard.h"

namespace tessivo::portal {

// What the desktop's portal offers: the interfaces' versions, 0 for none.
struct PortalVersions {
  std::uint32_t global_shortcuts = 0;
  std::uint32_t remote_desktop = 0;
};

// Tessivo's use of the desktop portal, kept for the life of the application: one keyboard
// session for automatic paste and one shortcut session for the trigger. The clients live on the
// main thread; the *_blocking calls are for worker threads (the rewrite flow and the bridge's
// worker commands), which wait for the main loop's answer with a deadline.
class PortalServices {
 public:
  // `fire` runs on the main thread for every press (true) and release (false) of the bound
  // shortcut. Made on the main thread.
  PortalServices(GDBusConnection* session_bus, RestoreTokenFile tokens,
                 std::function<void(bool pressed)> fire);
  ~PortalServices();
  PortalServices(const PortalServices&) = delete;
  PortalServices& operator=(const PortalServices&) = delete;

  PortalVersions versions_blocking(std::chrono::milliseconds deadline);
  // Starts the keyboard session, asking for consent the first time.
  Status allow_remote_input_blocking(std::chrono::milliseconds deadline);
  Status press_chord_blocking(std::vector<std::uint32_t> keysyms,
                              std::chrono::milliseconds deadline);
  // Binds the page's accelerator; answers with the trigger the desktop assigned.
  Result<std::string> bind_shortcut_blocking(const std::string& accelerator,
                                             std::chrono::milliseconds deadline);

  // Read on the main thread or through the blocking calls' answers.
  RemoteInputProblem remote_problem() const;
  // The RemoteDesktop version the keyboard session found at its last start; 0 before.
  std::uint32_t remote_version() const;
  // remote_input_advice() for the current problem and version.
  std::string remote_advice() const;
  bool remote_running() const;
  bool remote_token_stored() const;
  std::string assigned_trigger() const;

 private:
  struct Main;
  std::shared_ptr<Main> main_;
};

}  // namespace tessivo::portal
