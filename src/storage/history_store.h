#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"

struct sqlite3;

namespace tessivo {

// One run as the history keeps it. `delivery` says where the rewrite went ("replaced",
// "popup", "reply"); a run that failed has `error` instead and no rewrite.
struct HistoryEntry {
  std::int64_t id = 0;     // given by the store; ignored when adding
  std::int64_t timeMs = 0; // when the run ended, in milliseconds since the Unix epoch
  std::string action;
  std::string providerId;
  std::string model;
  // Where the text came from: the application's process name for a selection, the caller for
  // a text handed in; empty when unknown.
  std::string source;
  std::string original;
  std::string rewrite;
  std::string delivery;
  std::string error;

  bool operator==(const HistoryEntry&) const = default;
};

// How much the history keeps: the newest entries up to both bounds, the oldest dropped first.
// The newest entry is always kept, whatever its size.
struct HistoryLimits {
  std::size_t max_entries = 1000;
  std::size_t max_bytes = 16 * 1024 * 1024;  // the texts of all entries together
};

// One page of the history, newest first, and how many entries there are in all.
struct HistoryPage {
  std::vector<HistoryEntry> entries;
  std::int64_t total = 0;
};

// The history file: one SQLite database of the user's alone (the file 0600, its folder 0700,
// both made so and narrowed when an earlier run left them wider). The texts come from other
// programs and from the provider, so they only ever reach the database as bound parameters.
// Deleted entries are overwritten in the file, not merely unlinked. Safe to use from several
// threads; each call holds the store's lock for its own statements only.
class HistoryStore {
 public:
  // Opens or creates the database at `path`, with its folder. A file there that is not a
  // database, or a damaged one, is renamed to `path` + ".broken-" + the time, and a new history
  // begins.
  static Result<std::unique_ptr<HistoryStore>> open(const std::string& path,
                                                    HistoryLimits limits = {});
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Adds the entry and drops the oldest beyond the limits. Answers the new entry's id.
  Result<std::int64_t> add(const HistoryEntry& entry);
  // Entries newest first, from `offset`, at most `limit` of them.
  Result<HistoryPage> list(std::int64_t offset, std::int64_t limit);
  // Removes one entry; an id that is not there is no error.
  Status remove(std::int64_t id);
  // Removes every entry and gives the freed space back, so no text lingers in the file.
  Status clear();

 private:
  HistoryStore(sqlite3* db, HistoryLimits limits) : db_(db), limits_(limits) {}
  static Result<std::unique_ptr<HistoryStore>> open_once(const std::string& path,
                                                         HistoryLimits limits);
  Status trim();

  std::mutex mutex_;
  sqlite3* db_;
  HistoryLimits limits_;
};

}  // namespace tessivo
