/*
 * Drives a running application through its AppHandle: calls a function in a page, with a callback
 * or by waiting, and asks the application to quit. The handle is cast to Application, which has
 * the calls needed.
 */
#include "framework/testing.h"

#include <chrono>
#include <memory>

#include "framework/application.h"
#include "framework/main_thread.h"

namespace tessivo::framework::testing {

void call_page_function(AppHandle& app, std::string_view label, const std::string& body,
                        std::function<void(Result<Json>)> done) {
  auto* application = dynamic_cast<Application*>(&app);
  if (!application) {
    // Here `done` runs before this function returns, on the calling thread.
    done(make_error("not a running application"));
    return;
  }
  application->call_page_function(label, body, std::move(done));
}

Result<Json> call_page_function_and_wait(AppHandle& app, std::string_view label,
                                         const std::string& body, int timeout_ms) {
  // The label and body are copied because the queued start can outlast this call once the deadline
  // has passed. The callback holds the reply too, so an answer that comes late still has somewhere
  // to go.
  return await_on_main<Result<Json>>(
      [&app, label = std::string(label), body](std::shared_ptr<Handoff<Result<Json>>> reply) {
        call_page_function(app, label, body,
                           [reply](Result<Json> result) { reply->set(std::move(result)); });
      },
      std::chrono::milliseconds(timeout_ms), "the page did not answer in time");
}

void quit(AppHandle& app, int status) {
  // Posted even from the main thread, so this returns before the application is asked to quit;
  // `app` must still exist when the task runs.
  post_to_main([&app, status] {
    if (auto* application = dynamic_cast<Application*>(&app)) application->quit(status);
  });
}

}  // namespace tessivo::framework::testing
