/*
 * Presses key chords for the user through the RemoteDesktop portal and stores the token that lets
 * a later session skip the consent question. press_chord() goes through start(), which opens a
 * session when none is held: version check, CreateSession, SelectDevices, then Start, each
 * launched from the reply to the one before, with `done` moved along the chain. session_ is the
 * state these steps share: it is filled from the CreateSession reply, emptied by forget_session(),
 * and running() tests nothing else. Key events then go out one by one, and a failure partway
 * releases what is still down.
 */
#include "desktop/portal/remote_keyboard.h"

#include <sys/stat.h>

#include <utility>

#include "common/bounded_file.h"
#include "framework/main_thread.h"

namespace tessivo::portal {
namespace {

// A bit in the portal's device mask, used both to ask for the keyboard in SelectDevices and to
// test what Start granted.
constexpr std::uint32_t kKeyboardDevice = 1;
// The desktop keeps the permission until the user revokes it.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Restore tokens and persist_mode came with the second version of the interface.
constexpr std::uint32_t kFirstVersionWithTokens = 2;
// A token is a short string (a UUID on the desktops seen); this is room to spare.
constexpr std::size_t kTokenCap = 4096;

// Builds the a{sv} options of a portal request. The portal derives the path of its Request object
// from handle_token, so `token` must be the one the request helper passed in. The values in
// `extra` are floating references that the builder takes over, so callers pass fresh
// g_variant_new_* results and unref nothing. The result is floating too, and the g_variant_new()
// around it takes it.
GVariant* options_with(const std::string& token,
                       std::initializer_list<std::pair<const char*, GVariant*>> extra) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  for (const auto& [key, value] : extra) g_variant_builder_add(&options, "{sv}", key, value);
  return g_variant_builder_end(&options);
}

}  // namespace

RestoreTokenFile RestoreTokenFile::in_config_folder() {
  GCharPtr path(g_build_filename(g_get_user_config_dir(), "com.corvane.tessivo",
                                 "remote-desktop-token", nullptr));
  return RestoreTokenFile(path.get());
}

// Gives a token only when there is something to offer: a read fault and a file of nothing but
// newlines and spaces both end as nullopt. Trailing newlines and spaces are cut, so "abc \n" gives
// "abc".
std::optional<std::string> RestoreTokenFile::read() const {
  // The file is Tessivo's own: a link, a FIFO or a huge file at its place is no token.
  BoundedFile file = read_bounded_file(path_, kTokenCap, FinalLink::kRefuse);
  if (file.fault != BoundedReadFault::kNone) return std::nullopt;
  std::string token = std::move(file.contents);
  while (!token.empty() && (token.back() == '\n' || token.back() == ' ')) token.pop_back();
  // An empty token counts as none, so that ask_for_devices() leaves restore_token out instead of
  // offering an empty string.
  if (token.empty()) return std::nullopt;
  return token;
}

void RestoreTokenFile::read_on_worker(
    std::weak_ptr<void> alive, std::function<void(std::optional<std::string>)> done) const {
  // The worker gets its own copy of this object, because the owner may be destroyed while the read
  // is still going on.
  framework::run_on_worker([file = *this, alive = std::move(alive),
                            done = std::move(done)]() mutable {
    auto token = file.read();
    framework::post_to_main(
        [alive = std::move(alive), done = std::move(done), token = std::move(token)]() mutable {
          // Checked here and not on the worker: the owner lives on the main thread, so it cannot
          // go away between this test and the call to `done`, which may hold a bare pointer to it.
          if (alive.expired()) return;
          done(std::move(token));
        });
  });
}

// Both failures, making the folder and replacing the file, come back as finished text with the
// system's reason attached.
Status RestoreTokenFile::write(const std::string& token) const {
  GCharPtr folder(g_path_get_dirname(path_.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    return make_error("无法保存远程输入授权：" + std::string(g_strerror(errno)));
  }
  // Replaced as one step and flushed, readable by the user alone.
  GError* raw = nullptr;
  if (!g_file_set_contents_full(path_.c_str(), token.data(), static_cast<gssize>(token.size()),
                                static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                   G_FILE_SET_CONTENTS_DURABLE),
                                0600, &raw)) {
    GErrorPtr error = adopt(raw);
    return make_error("无法保存远程输入授权：" + std::string(error->message));
  }
  return {};
}

// The result is ignored: with no file there, unlink() changes nothing and the next read() finds no
// token anyway.
void RestoreTokenFile::erase() const { ::unlink(path_.c_str()); }

// Only a refusal depends on `version`: 2 and above promise a single question, while 1 and the
// unknown 0 warn of one after every start.
std::string remote_input_advice(RemoteInputProblem problem, std::uint32_t version) {
  switch (problem) {
    case RemoteInputProblem::kNone:
      return {};
    case RemoteInputProblem::kMissing:
      return "这个桌面没有提供远程输入门户，Tessivo 无法替你按下复制和粘贴。";
    case RemoteInputProblem::kDenied:
      // After a refusal the next press asks again, so that press is the one step that allows
      // it, also when the settings window is not open.
      return std::string("没有得到远程输入授权，Tessivo 无法替你按下复制和粘贴。再按一次快捷键，"
                         "在桌面询问时选择“允许”") +
             (version >= kFirstVersionWithTokens ? "，之后桌面只会询问一次。"
                                                 : "；这个桌面在 Tessivo 每次启动后都会再询问一次。");
    case RemoteInputProblem::kFailed:
      return "远程输入没有成功，Tessivo 无法替你按下复制和粘贴。";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new problem kind is not handled.
  return {};
}

RemoteKeyboard::RemoteKeyboard(GDBusConnection* connection, RestoreTokenFile tokens)
    : requests_(connection), tokens_(std::move(tokens)) {}

RemoteKeyboard::~RemoteKeyboard() {
  // Copied first because forget_session() clears session_, and the path is still needed for Close.
  // Unsubscribing comes before Close so that the desktop's answer to it does not call back into an
  // object being destroyed. The call has no callback and no cancellable, so it needs nothing from
  // this object once it is sent.
  const std::string session = session_;
  forget_session();
  if (!session.empty()) {
    g_dbus_connection_call(requests_.connection(), kPortalBusName, session.c_str(),
                           "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
}

// Sets the kind that problem() reports and makes the matching error in one expression. It leaves
// the session alone; callers that must drop it call forget_session() first.
Status RemoteKeyboard::fail(RemoteInputProblem problem, std::string text) {
  problem_ = problem;
  return make_error(std::move(text));
}

// Clears this side's state only and sends nothing to the desktop. A subscription id of 0 means
// none, so a second call does nothing. The Closed handler runs it as well.
void RemoteKeyboard::forget_session() {
  if (closed_) g_dbus_connection_signal_unsubscribe(requests_.connection(), closed_);
  closed_ = 0;
  session_.clear();
}

void RemoteKeyboard::start(std::function<void(Status)> done) {
  if (running()) return done({});
  read_portal_version(requests_.connection(), requests_.cancellable(), kRemoteDesktopInterface,
                      [this, done = std::move(done)](std::uint32_t version) mutable {
                        version_ = version;
                        // Version 0 is taken to mean that the desktop has no such portal, so no
                        // session is attempted.
                        if (version == 0) {
                          return done(fail(RemoteInputProblem::kMissing,
                                           "这个桌面没有提供远程输入门户。"));
                        }
                        create_session(version, std::move(done));
                      });
}

void RemoteKeyboard::create_session(std::uint32_t version, std::function<void(Status)> done) {
  // Names the session object. It is separate from the `token` given to the lambda below, which
  // names only this one request.
  const std::string session_token = make_token();
  requests_.call(
      kRemoteDesktopInterface, "CreateSession",
      [session_token](const std::string& token) {
        return g_variant_new(
            "(@a{sv})",
            options_with(token, {{"session_handle_token",
                                  g_variant_new_string(session_token.c_str())}}));
      },
      [this, version, done = std::move(done)](Result<Response> outcome) mutable {
        if (!outcome) return done(fail(RemoteInputProblem::kFailed, outcome.error()));
        // A portal response code of 0 is success; any other value means that the request was
        // cancelled or ended in some other way.
        if (outcome.value().code != 0) {
          return done(fail(RemoteInputProblem::kDenied, "桌面没有创建远程输入会话。"));
        }
        std::string session;
        // The handle is accepted as a plain string or as an object path, since a lookup for one
        // type would miss the other.
        if (auto text = outcome.value().lookup("session_handle", G_VARIANT_TYPE_STRING)) {
          session = g_variant_get_string(text.get(), nullptr);
        } else if (auto path =
                       outcome.value().lookup("session_handle", G_VARIANT_TYPE_OBJECT_PATH)) {
          session = g_variant_get_string(path.get(), nullptr);
        }
        // Later calls pack this handle as type `o`, which must be a valid object path. When
        // neither lookup matched, the string is still empty and is turned away here too.
        if (!g_variant_is_object_path(session.c_str())) {
          return done(fail(RemoteInputProblem::kFailed, "桌面门户没有返回远程输入会话。"));
        }
        // Set before subscribing, because the signal filter below takes its object path from
        // session_.
        session_ = session;
        // The desktop may end the session at any time (the user revoked it, the compositor
        // restarted); the next paste then starts a new one.
        closed_ = g_dbus_connection_signal_subscribe(
            requests_.connection(), kPortalBusName, "org.freedesktop.portal.Session", "Closed",
            session_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                gpointer data) { static_cast<RemoteKeyboard*>(data)->forget_session(); },
            this, nullptr);
        select_devices(version, std::move(done));
      });
}

void RemoteKeyboard::select_devices(std::uint32_t version, std::function<void(Status)> done) {
  // A version 1 desktop knows neither tokens nor persist_mode, so the file is not read and
  // SelectDevices follows directly.
  if (version < kFirstVersionWithTokens) {
    return ask_for_devices(false, std::nullopt, std::move(done));
  }
  // The token file is read on a worker: whatever sits at its place, on whatever file system,
  // must not stall the loop that draws the windows and answers the desktop.
  tokens_.read_on_worker(alive_, [this, done = std::move(done)](
                                     std::optional<std::string> restore) mutable {
    ask_for_devices(true, std::move(restore), std::move(done));
  });
}

void RemoteKeyboard::ask_for_devices(bool persist, std::optional<std::string> restore,
                                     std::function<void(Status)> done) {
  // The desktop may have closed the session while the token was being read.
  if (!running()) return done(fail(RemoteInputProblem::kFailed, "桌面关闭了远程输入会话。"));
  // The lambda carries its own copy, because a Closed signal can clear session_ at any time.
  const std::string session = session_;
  requests_.call(
      kRemoteDesktopInterface, "SelectDevices",
      [session, restore, persist](const std::string& token) {
        GVariant* options;
        // Three forms: version 1 gets the device type alone; a stored token is sent along with
        // persist_mode; without one, persist_mode still goes out, so that Start can return a first
        // token.
        if (!persist) {
          options = options_with(token, {{"types", g_variant_new_uint32(kKeyboardDevice)}});
        } else if (restore) {
          options = options_with(token, {{"types", g_variant_new_uint32(kKeyboardDevice)},
                                         {"persist_mode", g_variant_new_uint32(kPersistUntilRevoked)},
                                         {"restore_token", g_variant_new_string(restore->c_str())}});
        } else {
          options = options_with(token, {{"types", g_variant_new_uint32(kKeyboardDevice)},
                                         {"persist_mode", g_variant_new_uint32(kPersistUntilRevoked)}});
        }
        return g_variant_new("(o@a{sv})", session.c_str(), options);
      },
      [this, done = std::move(done)](Result<Response> outcome) mutable {
        if (!outcome) {
          // Dropped before `done` runs. With the handle still set, running() would be true and the
          // next start() would report success on a session that was never started.
          forget_session();
          return done(fail(RemoteInputProblem::kFailed, outcome.error()));
        }
        if (outcome.value().code != 0) {
          forget_session();
          return done(fail(RemoteInputProblem::kDenied, "桌面没有允许使用键盘输入。"));
        }
        start_session(std::move(done));
      });
}

void RemoteKeyboard::start_session(std::function<void(Status)> done) {
  const std::string session = session_;
  requests_.call(
      kRemoteDesktopInterface, "Start",
      [session](const std::string& token) {
        return g_variant_new("(os@a{sv})", session.c_str(), "", options_with(token, {}));
      },
      [this, done = std::move(done)](Result<Response> outcome) {
        if (!outcome) {
          forget_session();
          return done(fail(RemoteInputProblem::kFailed, outcome.error()));
        }
        if (outcome.value().code != 0) {
          forget_session();
          // A token the desktop no longer honours would only be offered again next time.
          tokens_.erase();
          // Code 1 is the portal's answer for a user who cancelled. Both cases count as kDenied
          // and differ only in the text.
          return done(fail(RemoteInputProblem::kDenied, outcome.value().code == 1
                                                             ? "你没有允许远程输入。"
                                                             : "桌面拒绝了远程输入。"));
        }
        // A successful response does not prove that the keyboard was granted, so the mask is
        // tested. With 3 (keyboard and one more device), 3 & 1 is 1 and passes; 2 gives 0 and is
        // refused, as is a reply without `devices`.
        std::uint32_t devices = 0;
        if (auto granted = outcome.value().lookup("devices", G_VARIANT_TYPE_UINT32)) {
          devices = g_variant_get_uint32(granted.get());
        }
        if (!(devices & kKeyboardDevice)) {
          forget_session();
          return done(fail(RemoteInputProblem::kDenied, "桌面没有允许使用键盘输入。"));
        }
        // Each token is good for one restore; the desktop hands out the next one here.
        if (auto token = outcome.value().lookup("restore_token", G_VARIANT_TYPE_STRING)) {
          (void)tokens_.write(g_variant_get_string(token.get(), nullptr));
        }
        // The one place that clears an earlier problem. A token that could not be saved does not
        // fail the start, because this session no longer needs it.
        problem_ = RemoteInputProblem::kNone;
        done({});
      });
}

void RemoteKeyboard::press_chord(std::vector<std::uint32_t> keysyms,
                                 std::function<void(Status)> done,
                                 std::function<bool()> go_ahead) {
  // For Control and V this becomes Control down, V down, V up, Control up.
  std::vector<std::pair<std::uint32_t, bool>> events;
  for (auto keysym : keysyms) events.emplace_back(keysym, true);
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) events.emplace_back(*it, false);
  start([this, events = std::move(events), done = std::move(done),
         go_ahead = std::move(go_ahead)](Status started) mutable {
    if (!started) return done(std::move(started));
    // Asked after start() because the consent dialog can stay open for long. Nothing has been
    // pressed yet, so nothing needs releasing, and problem() is left as it was because the portal
    // did not fail.
    if (go_ahead && !go_ahead()) return done(make_error("按键请求已经超时，没有发送。"));
    send_keys(std::move(events), 0, std::move(done));
  });
}

void RemoteKeyboard::release_held(const std::vector<std::pair<std::uint32_t, bool>>& events,
                                  std::size_t failed) {
  // A modifier left down in the compositor would turn the user's next key presses into
  // shortcuts, so whatever was pressed before the failure is released, without waiting.
  std::vector<std::uint32_t> held;
  // Replays the events before index `failed`; the failed one does not count. For Control+V,
  // failing at 1 (V down) leaves Control held, at 2 (V up) both keys, and at 3 (Control up) only
  // Control.
  for (std::size_t i = 0; i < failed; ++i) {
    if (events[i].second) {
      held.push_back(events[i].first);
    } else {
      std::erase(held, events[i].first);
    }
  }
  for (auto keysym : held) {
    // Made anew for each key, because g_variant_new() uses up the builder passed for a{sv}.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_call(requests_.connection(), kPortalBusName, kPortalObjectPath,
                           kRemoteDesktopInterface, "NotifyKeyboardKeysym",
                           g_variant_new("(oa{sv}iu)", session_.c_str(), &options,
                                         static_cast<gint32>(keysym), 0u),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
}

void RemoteKeyboard::send_keys(std::vector<std::pair<std::uint32_t, bool>> events,
                               std::size_t next, std::function<void(Status)> done) {
  // The end of the chain. An empty chord arrives here at once and succeeds without sending a key.
  if (next == events.size()) return done({});
  // Checked before every event, since the desktop can close the session between two of them.
  if (!running()) return done(fail(RemoteInputProblem::kFailed, "远程输入会话已经结束。"));
  // Copied out of the vector, because `events` is moved into the reply handler within the same
  // call that uses these values.
  const auto [keysym, pressed] = events[next];
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // Each event waits for the one before it: the compositor must see the modifier down before
  // the key.
  requests_.call_plain(
      kRemoteDesktopInterface, "NotifyKeyboardKeysym",
      g_variant_new("(oa{sv}iu)", session_.c_str(), &options, static_cast<gint32>(keysym),
                    pressed ? 1u : 0u),
      [this, events = std::move(events), next, done = std::move(done)](
          Result<GVariantPtr> reply) mutable {
        if (!reply) {
          // `next` is the event that failed, so only those before it are counted as pressed.
          release_held(events, next);
          return done(fail(RemoteInputProblem::kFailed, reply.error()));
        }
        send_keys(std::move(events), next + 1, std::move(done));
      });
}

}  // namespace tessivo::portal
