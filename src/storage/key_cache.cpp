#include "storage/key_cache.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tessivo {
namespace {

using Clock = std::chrono::steady_clock;

// How long a caller without a kept key waits for a read under way before it reads itself; a
// read gives up after kSecretServiceTimeout on its own.
constexpr auto kWaitForRead = kSecretServiceTimeout + std::chrono::seconds(1);

SecretString copy_of(const SecretString& key) { return SecretString(std::string(key.view())); }

}  // namespace

struct KeyCache::State {
  struct Slot {
    std::optional<SecretString> key;
    bool reading = false;
    // Counts forget() calls, so that a read begun before one does not bring the key back.
    std::uint64_t generation = 0;
    // Counts finished reads, so that a waiting caller knows the failure it sees is new.
    std::uint64_t reads_finished = 0;
    std::optional<std::string> last_error;
    Clock::time_point read_started{};
  };

  State(Reader read, std::chrono::milliseconds current) : reader(std::move(read)), current_enough(current) {}

  // Keeps what a read found, unless the key was forgotten since the read began.
  void finish_read_locked(Slot& slot, std::uint64_t generation, const Result<SecretString>& read) {
    slot.reading = false;
    ++slot.reads_finished;
    if (generation != slot.generation) return;
    if (read) {
      slot.key = copy_of(read.value());
      slot.last_error.reset();
    } else {
      slot.key.reset();
      slot.last_error = read.error();
    }
  }

  Reader reader;
  // The shortcut starts a read at its press, and the rewrite that follows a moment later need
  // not start another.
  std::chrono::milliseconds current_enough;
  std::mutex mutex;
  std::condition_variable finished;
  std::map<std::string, Slot> slots;
};

KeyCache::KeyCache(Reader reader, std::chrono::milliseconds current_enough)
    : state_(std::make_shared<State>(std::move(reader), current_enough)) {}

KeyCache::~KeyCache() = default;

void KeyCache::refresh(const KeyEntry& entry) {
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State::Slot& slot = state_->slots[entry.account];
    if (slot.reading) return;
    slot.reading = true;
    slot.read_started = Clock::now();
    generation = slot.generation;
  }
  // The thread shares the state, so a cache destroyed meanwhile (in tests) leaves it valid.
  auto work = [state = state_, entry, generation] {
    Result<SecretString> read = make_error("");
    try {
      read = state->reader(entry);
    } catch (...) {
      read = make_error("the key could not be read");
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finish_read_locked(state->slots[entry.account], generation, read);
    state->finished.notify_all();
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (...) {
    // No thread: the next get() reads on its caller's thread, as without a cache.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->slots[entry.account].reading = false;
    state_->finished.notify_all();
  }
}

Result<SecretString> KeyCache::get(const KeyEntry& entry) {
  std::uint64_t generation = 0;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    State::Slot& slot = state_->slots[entry.account];
    // A read under way (the press's) is what the store holds now: it is waited for.
    if (slot.reading) {
      const std::uint64_t finished_before = slot.reads_finished;
      state_->finished.wait_for(lock, kWaitForRead, [&] { return !slot.reading; });
      if (!slot.reading && slot.key) return copy_of(*slot.key);
      if (slot.reads_finished > finished_before && slot.last_error) {
        return make_error(*slot.last_error);
      }
    } else if (slot.key) {
      SecretString key = copy_of(*slot.key);
      const bool stale = Clock::now() - slot.read_started >= state_->current_enough;
      lock.unlock();
      if (stale) refresh(entry);
      return key;
    }
    slot.read_started = Clock::now();
    generation = slot.generation;
  }
  Result<SecretString> read = state_->reader(entry);
  std::lock_guard<std::mutex> lock(state_->mutex);
  State::Slot& slot = state_->slots[entry.account];
  if (generation == slot.generation && read) slot.key = copy_of(read.value());
  return read;
}

void KeyCache::forget(const std::string& account) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State::Slot& slot = state_->slots[account];
  ++slot.generation;
  slot.key.reset();
  slot.last_error.reset();
}

KeyCache& api_key_cache() {
  // Never destroyed: refresh threads may still be running when the process ends.
  static KeyCache* cache = new KeyCache([](const KeyEntry& entry) { return read_api_key(entry); });
  return *cache;
}

}  // namespace tessivo
