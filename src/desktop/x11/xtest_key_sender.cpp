/*
 * Forwards the KeySender interface to the process-wide XSession, which does the locking and
 * supplies the error texts.
 */
#include "desktop/x11/xtest_key_sender.h"

#include <chrono>

#include "desktop/x11/x_session.h"

namespace tessivo {
namespace {

// How long the chord stays down; the session's lock is held meanwhile.
constexpr std::chrono::milliseconds kKeyPause{12};

class XTestKeySender final : public KeySender {
 public:
  XTestKeySender() : x_(x11::XSession::shared()) {}

  bool can_send_keys() override { return x_.has_xtest(); }

  Status press_with_control(std::uint32_t keysym) override {
    return x_.press_with_control(keysym, kKeyPause);
  }

 private:
  x11::XSession& x_;
};

}  // namespace

std::shared_ptr<KeySender> make_xtest_key_sender() { return std::make_shared<XTestKeySender>(); }

}  // namespace tessivo
