/*
 * Lets worker threads use portal clients that live on the main thread. A blocking call sends a
 * start function through await_main, and the client's later answer goes through answer_to into a
 * shared Handoff, on which the worker waits until its deadline. Getters for client state take a
 * shorter route: call_on_main reads the value there and returns it. Work sent to the main thread
 * holds its own shared_ptr to Main, so the clients outlive a PortalServices destroyed in the
 * meantime.
 */
#include "desktop/portal/portal_services.h"

#include <utility>

#include "desktop/portal/global_shortcuts.h"
#include "framework/main_thread.h"

namespace tessivo::portal {
namespace {

using framework::Handoff;

// Starts an asynchronous operation on the main loop and waits for its one answer with the
// framework's deadline. An answer that comes after the deadline (a consent dialog left open)
// goes nowhere, and work that claims the reply before it acts is not done at all.
template <class T>
Result<T> await_main(std::function<void(std::shared_ptr<Handoff<Result<T>>>)> start,
                     std::chrono::milliseconds deadline) {
  // Waiting on the main thread would block the very loop that has to deliver the answer, so the
  // call fails at once instead of sitting out the deadline.
  if (framework::on_main_thread()) {
    return make_error("桌面门户的回答不能在主线程上等待。");
  }
  return framework::await_on_main<Result<T>>(std::move(start), deadline,
                                             "桌面门户没有及时回应。");
}

// The one answer of an operation, handed to the waiting thread.
template <class T>
std::function<void(Result<T>)> answer_to(std::shared_ptr<Handoff<Result<T>>> reply) {
  return [reply = std::move(reply)](Result<T> outcome) { reply->set(std::move(outcome)); };
}

}  // namespace

struct PortalServices::Main {
  Main(GDBusConnection* bus, RestoreTokenFile tokens, std::function<void(bool)> fire)
      : connection(G_DBUS_CONNECTION(g_object_ref(bus))),
        token_path(tokens.path()),
        keyboard(bus, std::move(tokens)),
        trigger(bus, std::move(fire)) {}

  GObjectPtr<GDBusConnection> connection;
  // Must stay declared above `keyboard`: members are initialised in declaration order, and the
  // keyboard's initialiser moves `tokens` away after its path has been read here.
  std::string token_path;
  RemoteKeyboard keyboard;
  PortalTrigger trigger;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
};

PortalServices::PortalServices(GDBusConnection* session_bus, RestoreTokenFile tokens,
                               std::function<void(bool pressed)> fire)
    : main_(std::make_shared<Main>(session_bus, std::move(tokens), std::move(fire))) {}

// Stops version reads still in flight, whose callbacks then return without answering. The keyboard
// and the trigger are not given this cancellable.
PortalServices::~PortalServices() { g_cancellable_cancel(main_->cancellable.get()); }

// Reads the two versions one after the other, the second from the callback of the first, and
// answers once both are in `versions`. A missing interface gives 0 for itself alone, while a
// timeout gives 0 for both, even if the first was already read.
PortalVersions PortalServices::versions_blocking(std::chrono::milliseconds deadline) {
  auto main = main_;
  auto read = await_main<PortalVersions>(
      [main](std::shared_ptr<Handoff<Result<PortalVersions>>> reply) {
        auto done = answer_to(std::move(reply));
        auto versions = std::make_shared<PortalVersions>();
        read_portal_version(main->connection.get(), main->cancellable.get(),
                            kGlobalShortcutsInterface,
                            [main, versions, done](std::uint32_t shortcuts) {
                              versions->global_shortcuts = shortcuts;
                              read_portal_version(main->connection.get(), main->cancellable.get(),
                                                  kRemoteDesktopInterface,
                                                  [versions, done](std::uint32_t remote) {
                                                    versions->remote_desktop = remote;
                                                    done(*versions);
                                                  });
                            });
      },
      deadline);
  return read ? read.value() : PortalVersions{};
}

Status PortalServices::allow_remote_input_blocking(std::chrono::milliseconds deadline) {
  auto main = main_;
  return await_main<void>(
      [main](std::shared_ptr<Handoff<Status>> reply) { main->keyboard.start(answer_to(reply)); },
      deadline);
}

// `reply` is copied into answer_to rather than moved, because the claim callback needs the same
// Handoff.
Status PortalServices::press_chord_blocking(std::vector<std::uint32_t> keysyms,
                                            std::chrono::milliseconds deadline) {
  auto main = main_;
  return await_main<void>(
      [main, keysyms = std::move(keysyms)](std::shared_ptr<Handoff<Status>> reply) {
        // The keys go only to a caller still waiting: a consent given after the deadline must
        // not press Control+C or Control+V into whatever has the focus by then.
        main->keyboard.press_chord(keysyms, answer_to(reply), [reply] { return reply->claim(); });
      },
      deadline);
}

Result<std::string> PortalServices::bind_shortcut_blocking(const std::string& accelerator,
                                                           std::chrono::milliseconds deadline) {
  auto main = main_;
  // The accelerator is captured by value, since the main thread may still use it after a timeout
  // has sent the caller on its way.
  return await_main<std::string>(
      [main, accelerator](std::shared_ptr<Handoff<Result<std::string>>> reply) {
        main->trigger.bind(accelerator, answer_to(std::move(reply)));
      },
      deadline);
}

RemoteInputProblem PortalServices::remote_problem() const {
  auto main = main_;
  return framework::call_on_main([main] { return main->keyboard.problem(); });
}

std::uint32_t PortalServices::remote_version() const {
  auto main = main_;
  return framework::call_on_main([main] { return main->keyboard.version(); });
}

// Problem and version are read in one trip to the main thread, so no client callback can change
// one between the two reads.
std::string PortalServices::remote_advice() const {
  auto main = main_;
  return framework::call_on_main(
      [main] { return remote_input_advice(main->keyboard.problem(), main->keyboard.version()); });
}

bool PortalServices::remote_running() const {
  auto main = main_;
  return framework::call_on_main([main] { return main->keyboard.running(); });
}

// Reads the token file on the calling thread, without a trip to the main thread. It can do so
// because token_path does not change after construction and a separate RestoreTokenFile is made
// here instead of sharing the keyboard's.
bool PortalServices::remote_token_stored() const {
  return RestoreTokenFile(main_->token_path).read().has_value();
}

std::string PortalServices::assigned_trigger() const {
  auto main = main_;
  return framework::call_on_main([main] { return main->trigger.assigned(); });
}

}  // namespace tessivo::portal
