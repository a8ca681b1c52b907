#pragma once

#include <memory>

#include "desktop/portal/portal_services.h"

namespace tessivo {

// The desktop portal's services as managed state: made by the start-up hook in a Wayland
// session (null elsewhere, and when the session bus cannot be reached), read-only afterwards.
class PortalState {
 public:
  void set(std::shared_ptr<portal::PortalServices> services) { services_ = std::move(services); }
  std::shared_ptr<portal::PortalServices> get() const { return services_; }

 private:
  std::shared_ptr<portal::PortalServices> services_;
};

}  // namespace tessivo
