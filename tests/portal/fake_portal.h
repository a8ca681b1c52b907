#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

// A stand-in for the desktop portal on the test session bus: GlobalShortcuts and RemoteDesktop
// as far as Tessivo uses them, answering through Request objects the way the real service does
// (the reply names the request, the Response signal follows later, sent to the caller only).
// It runs on the test's own main loop over a connection of its own.
class FakePortal {
 public:
  struct Options {
    std::uint32_t shortcuts_version = 1;  // 0: no GlobalShortcuts interface
    std::uint32_t remote_version = 2;     // 0: no RemoteDesktop interface
    // The Response signal goes out before the method's reply, which the portal's protocol
    // allows (the caller subscribes first).
    bool response_first = false;
  };
  explicit FakePortal(Options options);
  ~FakePortal();

  // The answer to the next consent dialog: 0 grant, 1 cancel, 2 deny.
  std::uint32_t consent_answer = 0;
  // When set, a consent dialog stays open until release_consent(), as when the user walks away.
  bool hold_consent = false;
  // Consent dialogs open now.
  int held_consents() const { return static_cast<int>(held_.size()); }
  // Gives the answer of every open consent dialog.
  void release_consent();
  // When set, the desktop assigns this trigger instead of the preferred one (as when the user
  // picks another key in the desktop's dialog).
  std::string assigned_trigger;

  // Consent dialogs the desktop would have shown.
  int prompts = 0;
  // The restore token each SelectDevices call carried ("" for none) and its persist_mode.
  std::vector<std::pair<std::string, std::uint32_t>> selections;
  // Every NotifyKeyboardKeysym as (keysym, pressed).
  std::vector<std::pair<std::int32_t, bool>> keys;
  // Bound shortcuts of the current GlobalShortcuts session: id → (description, preferred).
  std::map<std::string, std::pair<std::string, std::string>> bound;
  std::string shortcut_session;
  std::vector<std::string> closed_sessions;

  // Called for every NotifyKeyboardKeysym, so a session rig can pass the keys on to the
  // compositor.
  std::function<void(std::int32_t keysym, bool pressed)> on_key;

  // Emits Activated and Deactivated for a shortcut of the given session.
  void press(const std::string& session, const std::string& id);

  bool ready() const { return owned_; }

  struct Impl;

 private:
  Options options_;
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> registrations_;
  guint owner_ = 0;
  bool owned_ = false;
  std::string last_token_;
  struct Held {
    std::string sender, path;
    std::uint32_t code;
    GVariant* results;
  };
  std::vector<Held> held_;
  int token_serial_ = 0;
};

// Runs the default main context until `done` holds or five seconds pass; false on time-out.
template <class Predicate>
bool spin_until(Predicate done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}
