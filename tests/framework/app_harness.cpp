/*
 * Starts the application on the calling thread and runs the GoogleTest cases on a second one, then
 * ends the event loop and passes the test status back. The page helpers share g_app, which is set
 * when the application is ready, so none of them may be called before that. page_call builds a
 * script and hands it to in_page, while wait_for_page polls through eventually.
 */
#include "app_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <thread>

#include "framework/events.h"
#include "framework/testing.h"

namespace tessivo::testing {
namespace {

framework::AppHandle* g_app = nullptr;

}  // namespace

int run_tests_in_app(framework::Builder& builder, int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Starts as a failure, so a loop that ends before the cases finish does not report success.
  int test_status = 1;
  bool tests_ran = false;
  builder.failure_dialog(false);
  builder.on_ready([&](framework::AppHandle& app) {
    g_app = &app;
    tests_ran = true;
    // The thread is detached, yet may write test_status by reference: builder.run keeps this frame
    // alive until quit is called, and the status is stored before that.
    std::thread([&app, &test_status] {
      test_status = RUN_ALL_TESTS();
      framework::testing::quit(app, 0);
    }).detach();
  });
  char* program[] = {argv[0], nullptr};
  const int app_status = builder.run(1, program);
  if (!tests_ran) {
    std::fprintf(stderr, "the application did not start (status %d)\n", app_status);
    // A clean exit without any test run still counts as a failure, so status 0 becomes 1.
    return app_status == 0 ? 1 : app_status;
  }
  return test_status;
}

framework::AppHandle& running_app() { return *g_app; }

void set_running_app(framework::AppHandle& app) { g_app = &app; }

PageJson in_page(std::string_view label, const std::string& body) {
  auto result = framework::testing::call_page_function_and_wait(*g_app, label, body);
  if (!result) {
    ADD_FAILURE() << "script in " << label << " failed: " << result.error();
    return PageJson();
  }
  // Dumping and parsing again converts the framework's JSON type into PageJson, which compares
  // objects without regard to key order.
  return PageJson::parse(result.value().dump());
}

bool wait_for_page(std::string_view label) {
  return eventually([&] {
    auto ready = framework::testing::call_page_function_and_wait(
        *g_app, label, "return window.probe && window.probe.ready === true;", 2000);
    return ready && ready.value() == true;
  }, std::chrono::seconds(20));
}

PageJson page_call(std::string_view label, std::string_view command, const PageJson& args) {
  // The command and its arguments are written as JSON literals, which are valid script. The last
  // argument of dump escapes non-ASCII characters.
  const std::string body = "return await window.probe.call(" +
                           PageJson(std::string(command)).dump() + ", " +
                           args.dump(-1, ' ', true) + ");";
  return in_page(label, body);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts, and a zero timeout still checks once.
  return condition();
}

std::string run_command(const std::string& command_line) {
  std::string output;
  FILE* pipe = popen(command_line.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  pclose(pipe);
  return output;
}

}  // namespace tessivo::testing
