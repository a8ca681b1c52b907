#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tessivo {

// One rewrite at a time, whichever way asked for it: each is a billed provider request, and the
// text service's callers may ask for hundreds at once. A few calls wait for their turn; beyond
// them a caller is told at once that Tessivo is busy. The shortcut, the user's own press, is
// never refused: it waits ahead of the waiting calls (the settings page already lets only one
// press run at a time). Any thread.
class RewriteTurns {
 public:
  explicit RewriteTurns(std::size_t max_waiting) : max_waiting_(max_waiting) {}

  // Asks for a turn. `start` runs at once on this thread when no rewrite runs, else later on the
  // thread whose finish() ends the turn before it. False, and `start` is dropped, when as many
  // as allowed are already waiting.
  bool request(std::function<void()> start);
  // Blocks until a turn is this thread's, waiting ahead of the calls that wait in request().
  void wait_first_in_line();
  // Ends the current turn and starts the next one in line, if any.
  void finish();

 private:
  std::mutex mutex_;
  std::size_t max_waiting_;
  bool running_ = false;
  std::deque<std::function<void()>> first_;    // the shortcut's presses
  std::deque<std::function<void()>> waiting_;  // everyone else, in the order they asked
};

// Holds the turn it waited for, until it goes.
class FirstInLineTurn {
 public:
  explicit FirstInLineTurn(RewriteTurns& turns) : turns_(turns) { turns_.wait_first_in_line(); }
  ~FirstInLineTurn() { turns_.finish(); }
  FirstInLineTurn(const FirstInLineTurn&) = delete;
  FirstInLineTurn& operator=(const FirstInLineTurn&) = delete;

 private:
  RewriteTurns& turns_;
};

// The turns of this process, with limits::kMaxWaitingRewrites places to wait.
RewriteTurns& rewrite_turns();

}  // namespace tessivo
