#include "framework/testing.h"

#include <chrono>
#include <future>
#include <memory>

#include "framework/application.h"
#include "framework/main_thread.h"

namespace tessivo::framework::testing {

void call_page_function(AppHandle& app, std::string_view label, const std::string& body,
                        std::function<void(Result<Json>)> done) {
  auto* application = dynamic_cast<Application*>(&app);
  if (!application) {
    done(make_error("not a running application"));
    return;
  }
  application->call_page_function(label, body, std::move(done));
}

Result<Json> call_page_function_and_wait(AppHandle& app, std::string_view label,
                                         const std::string& body, int timeout_ms) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  post_to_main([&app, label = std::string(label), body, promise] {
    call_page_function(app, label, body,
                       [promise](Result<Json> result) { promise->set_value(std::move(result)); });
  });
  if (future.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) {
    return make_error("the page did not answer in time");
  }
  return future.get();
}

void quit(AppHandle& app, int status) {
  post_to_main([&app, status] {
    if (auto* application = dynamic_cast<Application*>(&app)) application->quit(status);
  });
}

}  // namespace tessivo::framework::testing
