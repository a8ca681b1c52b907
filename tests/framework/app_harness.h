#pragma once

// Runs GoogleTest cases inside a running application: the application owns the main thread and
// its event loop; the cases run on a second thread and reach the application through
// AppHandle (whose calls are forwarded to the main thread) and through the pages.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/app.h"

namespace tessivo::testing {

// Builds nothing itself: the caller has assembled `builder` and given it its bundle. Returns
// the status of the test run, or of the application when it failed to start.
int run_tests_in_app(framework::Builder& builder, int argc, char** argv);

framework::AppHandle& running_app();
// For programs that start the application themselves (child modes of a test executable).
void set_running_app(framework::AppHandle& app);

// Pages answer objects with their keys in their own order; tests compare them as unordered
// JSON.
using PageJson = nlohmann::json;

// Waits until the page of `label` has loaded the probe script.
bool wait_for_page(std::string_view label);

// Runs the body of an async function in the page of `label`; the JSON of its result.
PageJson in_page(std::string_view label, const std::string& body);

// Calls a command through the bridge from the page of `label`; the bridge's reply object.
PageJson page_call(std::string_view label, std::string_view command,
                   const PageJson& args = PageJson::object());

// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs a command line (fixed text of the test) and returns its standard output.
std::string run_command(const std::string& command_line);

}  // namespace tessivo::testing
