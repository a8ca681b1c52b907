#include "storage/key_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tessivo {
namespace {

using namespace std::chrono_literals;

// A keyring that holds one key (or none), counts its reads and can be made to hold a read
// until the test lets it finish.
class FakeStore {
 public:
  KeyCache::Reader reader() {
    return [this](const KeyEntry&) -> Result<SecretString> {
      std::unique_lock<std::mutex> lock(mutex_);
      ++reads_;
      ++started_;
      changed_.notify_all();
      // What the store holds when the read begins is what it answers.
      const std::string key = key_;
      changed_.wait_for(lock, 10s, [&] { return !held_; });
      if (key.empty()) return make_error("no key");
      return SecretString(key);
    };
  }
  void set_key(std::string key) {
    std::lock_guard<std::mutex> lock(mutex_);
    key_ = std::move(key);
  }
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
    started_ = 0;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits (at most 10 s) until a read has begun since hold().
  bool wait_for_read() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return started_ > 0; });
  }
  int reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string key_;
  bool held_ = false;
  int started_ = 0;
  int reads_ = 0;
};

const KeyEntry kEntry{"api-key-deepseek"};

std::string got(KeyCache& cache) {
  auto key = cache.get(kEntry);
  return key ? std::string(key.value().view()) : "error: " + key.error();
}

// Waits (at most 10 s) until the cache answers `expected`.
bool answers_soon(KeyCache& cache, const std::string& expected) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (got(cache) == expected) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(KeyCache, AKeptKeyIsAnsweredWithoutAReadAndAPressReadsAfresh) {
  FakeStore store;
  store.set_key("sk-one");
  KeyCache cache(store.reader());

  // Nothing kept: the caller reads; then the kept key answers.
  EXPECT_EQ(got(cache), "sk-one");
  EXPECT_EQ(got(cache), "sk-one");
  EXPECT_EQ(store.reads(), 1);

  // A press reads afresh, and the cache follows what it found.
  store.set_key("sk-two");
  cache.refresh(kEntry);
  EXPECT_TRUE(answers_soon(cache, "sk-two"));
  EXPECT_EQ(store.reads(), 2);
}

TEST(KeyCache, ACallerWithNoKeptKeyWaitsForTheReadUnderWay) {
  FakeStore store;
  store.set_key("sk-one");
  KeyCache cache(store.reader());
  store.hold();
  cache.refresh(kEntry);
  ASSERT_TRUE(store.wait_for_read());
  std::thread late_release([&] {
    std::this_thread::sleep_for(50ms);
    store.release();
  });
  EXPECT_EQ(got(cache), "sk-one");
  late_release.join();
  EXPECT_EQ(store.reads(), 1);
}

TEST(KeyCache, AKeptKeyIsAnsweredAtOnceAndTheRefreshItStartsIsWaitedForNextTime) {
  FakeStore store;
  store.set_key("sk-one");
  // Every answer of a kept key starts a refresh for the next call.
  KeyCache cache(store.reader(), 0ms);
  EXPECT_EQ(got(cache), "sk-one");

  store.set_key("sk-two");
  store.hold();
  // Answered without waiting for the store, which holds every read until it is released.
  EXPECT_EQ(got(cache), "sk-one");
  ASSERT_TRUE(store.wait_for_read());
  std::thread late_release([&] {
    std::this_thread::sleep_for(50ms);
    store.release();
  });
  // The refresh under way is what the store holds now.
  EXPECT_EQ(got(cache), "sk-two");
  late_release.join();
}

TEST(KeyCache, AKeyGoneFromTheStoreOrForgottenIsNotKept) {
  {
    SCOPED_TRACE("the store lost the key: the refresh drops the kept one");
    FakeStore store;
    store.set_key("sk-one");
    KeyCache cache(store.reader());
    EXPECT_EQ(got(cache), "sk-one");
    store.set_key("");
    cache.refresh(kEntry);
    EXPECT_TRUE(answers_soon(cache, "error: no key"));
  }
  {
    SCOPED_TRACE("forgotten while a read of the old key was under way");
    FakeStore store;
    store.set_key("sk-old");
    KeyCache cache(store.reader());
    store.hold();
    cache.refresh(kEntry);
    ASSERT_TRUE(store.wait_for_read());
    cache.forget(kEntry.account);  // a save replaced the key meanwhile
    store.set_key("sk-new");
    store.release();
    EXPECT_EQ(got(cache), "sk-new");
    EXPECT_EQ(got(cache), "sk-new");
  }
}

}  // namespace
}  // namespace tessivo
