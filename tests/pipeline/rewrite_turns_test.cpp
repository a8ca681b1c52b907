// Rewrites one at a time: the order of the turns, the short line and the busy answer beyond it,
// and the shortcut's press that waits ahead of the line and is never turned away.

#include "pipeline/rewrite_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace tessivo {
namespace {

using namespace std::chrono_literals;

// Asks for a turn that records its start in `started`; answers whether it was let in.
bool ask(RewriteTurns& turns, std::vector<std::string>& started, std::string name) {
  return turns.request([&started, name] { started.push_back(name); });
}

TEST(RewriteTurns, OneAtATimeInTheOrderAskedAndBusyBeyondTheLine) {
  RewriteTurns turns(2);
  std::vector<std::string> started;

  EXPECT_TRUE(ask(turns, started, "a"));
  EXPECT_EQ(started, (std::vector<std::string>{"a"})) << "a free turn starts at once";
  EXPECT_TRUE(ask(turns, started, "b"));
  EXPECT_TRUE(ask(turns, started, "c"));
  EXPECT_FALSE(ask(turns, started, "d")) << "the line holds two";
  EXPECT_EQ(started, (std::vector<std::string>{"a"}));

  turns.finish();
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(ask(turns, started, "e")) << "a place in the line has come free";
  turns.finish();
  turns.finish();
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c", "e"}));
  turns.finish();

  EXPECT_TRUE(ask(turns, started, "f"));
  EXPECT_EQ(started.back(), "f") << "with no one running, the next one starts at once";
  turns.finish();
}

TEST(RewriteTurns, ThePressWaitsAheadOfAFullLineAndIsNeverRefused) {
  RewriteTurns turns(1);
  std::vector<std::string> started;
  ASSERT_TRUE(ask(turns, started, "call 1"));
  ASSERT_TRUE(ask(turns, started, "call 2"));
  ASSERT_FALSE(ask(turns, started, "call 3"));

  auto press = std::async(std::launch::async, [&turns] { turns.wait_first_in_line(); });
  EXPECT_EQ(press.wait_for(200ms), std::future_status::timeout) << "the press ran alongside";

  turns.finish();  // call 1 ends: the press goes before call 2
  ASSERT_EQ(press.wait_for(5s), std::future_status::ready) << "the press never got its turn";
  EXPECT_EQ(started, (std::vector<std::string>{"call 1"}));

  turns.finish();  // the press ends
  EXPECT_EQ(started, (std::vector<std::string>{"call 1", "call 2"}));
  turns.finish();

  // With nothing running, a press goes at once.
  auto alone = std::async(std::launch::async, [&turns] { turns.wait_first_in_line(); });
  EXPECT_EQ(alone.wait_for(5s), std::future_status::ready);
  turns.finish();
}

}  // namespace
}  // namespace tessivo
