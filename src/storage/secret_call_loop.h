#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "common/handles.h"
#include "common/result.h"

namespace tessivo {

// Runs asynchronous Secret Service calls one after another on a private GLib main context, so
// that a caller on any thread can wait for them without touching the application's main loop
// and without waiting for ever: a locked keyring may open a password prompt that nobody answers.
// The context is the thread's default for the life of this object; every call started through
// it shares one deadline.
class SecretCallLoop {
 public:
  explicit SecretCallLoop(std::chrono::milliseconds timeout);
  ~SecretCallLoop();
  SecretCallLoop(const SecretCallLoop&) = delete;
  SecretCallLoop& operator=(const SecretCallLoop&) = delete;

  using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

  // Starts one call with the given cancellable, callback and user data, and turns the private
  // context until its result arrives. When the deadline passes first the call is cancelled and
  // the error says that the keyring did not answer in time.
  Result<GObjectPtr<GAsyncResult>> run(const Start& start);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::chrono::milliseconds timeout_;
  std::chrono::steady_clock::time_point deadline_;
};

inline constexpr std::string_view kKeyringUnreachableText =
    "无法连接系统钥匙串服务。请确认钥匙串服务正在运行。";
inline constexpr std::string_view kKeyringLockedText = "系统钥匙串已锁定。请解锁钥匙串后重试。";

// The text for a Secret Service error: one of the two texts above when the keyring could not be
// reached or stayed locked, else the error's message without the D-Bus error name GLib puts in
// front of it.
std::string secret_error_text(GError* error);

}  // namespace tessivo
