// The framework's wait with a deadline: a request whose waiter gave up is abandoned, and work
// that has not begun by then never runs.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/deadline.h"
#include "framework/main_thread.h"

namespace tessivo::framework {
namespace {

using namespace std::chrono_literals;

TEST(Deadline, AWaiterThatGivesUpAbandonsWhatWasNotClaimed) {
  Handoff<int> unclaimed;
  EXPECT_FALSE(unclaimed.wait_for(1ms));
  EXPECT_TRUE(unclaimed.abandoned());
  EXPECT_FALSE(unclaimed.claim()) << "work behind a passed deadline must not start";

  // Work under way is not stopped; only its answer goes nowhere.
  Handoff<int> claimed;
  ASSERT_TRUE(claimed.claim());
  EXPECT_FALSE(claimed.wait_for(1ms));
  EXPECT_FALSE(claimed.abandoned());
  claimed.set(7);

  Handoff<int> answered;
  answered.set(4);
  answered.set(5);
  EXPECT_EQ(answered.wait_for(0ms), 4) << "the first answer stays";
  EXPECT_FALSE(answered.abandoned());
}

// The main loop gets to both requests only after their callers gave up: neither runs.
TEST(Deadline, MainLoopWorkReachedAfterTheDeadlineNeverRuns) {
  mark_main_thread();
  std::atomic<int> ran{0};
  Result<int> called = make_error("not called");
  Result<int> awaited = make_error("not called");
  std::thread caller([&] {
    called = call_on_main([&]() -> Result<int> { return ++ran; }, 20ms, "late");
    awaited = await_on_main<Result<int>>(
        [&](std::shared_ptr<Handoff<Result<int>>> reply) { reply->set(++ran); }, 20ms, "late");
  });
  caller.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_FALSE(called);
  EXPECT_EQ(called.error(), "late");
  ASSERT_FALSE(awaited);
  EXPECT_EQ(ran, 0);

  // In time, the same call answers.
  std::thread in_time([&] {
    called = call_on_main([&]() -> Result<int> { return ++ran; }, 10s, "late");
  });
  while (ran == 0) g_main_context_iteration(nullptr, FALSE);
  in_time.join();
  ASSERT_TRUE(called);
  EXPECT_EQ(called.value(), 1);
}

}  // namespace
}  // namespace tessivo::framework
