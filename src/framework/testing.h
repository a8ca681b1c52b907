#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/app.h"

// Hooks for programs that embed the framework in a test. Pages cannot reach them; they act on
// the running application from native code only.
namespace tessivo::framework::testing {

// Runs `body` as an async JavaScript function in the page of window `label` and hands its
// awaited result, as JSON, to `done`. Main thread.
void call_page_function(AppHandle& app, std::string_view label, const std::string& body,
                        std::function<void(Result<Json>)> done);

// The same from any other thread, waiting at most `timeout_ms` for the result.
Result<Json> call_page_function_and_wait(AppHandle& app, std::string_view label,
                                         const std::string& body, int timeout_ms = 10000);

// Ends the event loop; Builder::run returns `status`. Any thread.
void quit(AppHandle& app, int status);

}  // namespace tessivo::framework::testing
