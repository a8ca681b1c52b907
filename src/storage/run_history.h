#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "storage/history_store.h"

namespace tessivo {

// The process's history of runs: where every rewrite is recorded, and what the settings page
// lists and clears. Nothing is recorded before a file has been attached (the program attaches
// its own at start-up; tests attach one of theirs) or while the user has switched the history
// off. The file is opened at its first use, so a program that never records never creates it.
class RunHistory {
 public:
  // Where entries go from now on. Closes a file attached before.
  void attach(std::string path, HistoryLimits limits = {});
  // Forgets the attached file; nothing is recorded afterwards.
  void detach();

  void set_enabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }

  // Records one run. Does nothing while the history is off or unattached. A failure to write is
  // reported on standard error (without any of the texts) and never reaches the run itself.
  void record(const HistoryEntry& entry);

  Result<HistoryPage> list(std::int64_t offset, std::int64_t limit);
  Status remove(std::int64_t id);
  // Empties the history; with no file yet there is nothing to empty.
  Status clear();

 private:
  // The open store, opened now when it was not yet; null with no file attached.
  Result<HistoryStore*> store();

  std::atomic<bool> enabled_{true};
  std::mutex mutex_;
  std::optional<std::string> path_;
  HistoryLimits limits_;
  std::unique_ptr<HistoryStore> store_;
};

// The one history of the process.
RunHistory& run_history();

// $XDG_DATA_HOME/com.corvane.tessivo/history.sqlite3 (default ~/.local/share/…).
Result<std::string> history_path();

// The user's "保存历史" choice, mirrored by the page into
// $XDG_CONFIG_HOME/com.corvane.tessivo/history-settings.json so that it holds from the start of
// the next run on, before the page has loaded. A missing file means on; a file that cannot be
// read means off, as the user may have switched the history off and nothing may be recorded
// against that wish until the page says otherwise.
bool load_history_switch();
Status save_history_switch(bool enabled);

// At start-up: the user's switch from its file, and the history file under the data folder.
void attach_user_history();

}  // namespace tessivo
