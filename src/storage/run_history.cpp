/*
 * Guards one lazily opened history store with a mutex and keeps the user's on/off switch in a
 * small JSON file. Entry operations take the lock, obtain the store through store(), and treat a
 * null store as nothing to do. Listing, removing and clearing return failures to the caller under
 * a Chinese prefix, while recording only logs them. At start-up the switch is loaded first, then
 * the database path is attached; the database itself stays unopened until an operation needs it.
 */
#include "storage/run_history.h"

#include <errno.h>
#include <sys/stat.h>

#include <glib.h>

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/names.h"
#include "storage/replace_file.h"
#include "storage/settings_file.h"

namespace tessivo {
namespace {

constexpr const char* kHistoryFile = "history.sqlite3";
constexpr const char* kSwitchFile = "history-settings.json";
constexpr const char* kSwitchKey = "saveHistory";

Result<std::string> history_switch_path() {
  auto base = user_config_home();
  if (!base) return std::move(base).take_error();
  return std::move(base).value() + "/" + names::kFilesFolder + "/" + kSwitchFile;
}

}  // namespace

void RunHistory::attach(std::string path, HistoryLimits limits) {
  std::lock_guard lock(mutex_);
  // Dropping the old store is what makes the next store() call open the new path; otherwise it
  // would keep returning the old one.
  store_.reset();
  path_ = std::move(path);
  limits_ = limits;
}

void RunHistory::detach() {
  std::lock_guard lock(mutex_);
  store_.reset();
  path_.reset();
}

// The caller must already hold mutex_, which is not recursive, so this cannot lock it itself. A
// failed open leaves store_ empty, and the next operation tries again.
Result<HistoryStore*> RunHistory::store() {
  if (store_) return store_.get();
  if (!path_) return static_cast<HistoryStore*>(nullptr);
  auto opened = HistoryStore::open(*path_, limits_);
  if (!opened) return std::move(opened).take_error();
  store_ = std::move(opened).value();
  return store_.get();
}

void RunHistory::record(const HistoryEntry& entry) {
  // With the history off, this returns without waiting for a list or clear that holds the lock.
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  // Checked again under the lock: a "清除历史" or a switch turned off that came first wins.
  if (!enabled_) return;
  auto store = this->store();
  // On failure the error is moved out of store, but added is then false, so the condition below
  // never reaches store.value().
  Status added = store ? Status() : Status(std::move(store).take_error());
  if (added && store.value()) {
    auto id = store.value()->add(entry);
    if (!id) added = std::move(id).take_error();
  }
  if (!added) std::fprintf(stderr, "tessivo: the history was not written: %s\n",
                           added.error().c_str());
}

Result<HistoryPage> RunHistory::list(std::int64_t offset, std::int64_t limit) {
  std::lock_guard lock(mutex_);
  auto store = this->store();
  if (!store) return make_error("无法读取历史：" + store.error());
  if (!store.value()) return HistoryPage{};
  auto page = store.value()->list(offset, limit);
  if (!page) return make_error("无法读取历史：" + page.error());
  return page;
}

Status RunHistory::remove(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto store = this->store();
  if (!store) return make_error("无法删除历史记录：" + store.error());
  if (!store.value()) return {};
  if (Status removed = store.value()->remove(id); !removed) {
    return make_error("无法删除历史记录：" + removed.error());
  }
  return {};
}

Status RunHistory::clear() {
  std::lock_guard lock(mutex_);
  auto store = this->store();
  if (!store) return make_error("无法清除历史：" + store.error());
  if (!store.value()) return {};
  if (Status cleared = store.value()->clear(); !cleared) {
    return make_error("无法清除历史：" + cleared.error());
  }
  return {};
}

RunHistory& run_history() {
  static RunHistory history;
  return history;
}

Result<std::string> history_path() {
  auto base = user_data_home();
  if (!base) return make_error("无法定位历史目录：" + base.error());
  return std::move(base).value() + "/" + names::kFilesFolder + "/" + kHistoryFile;
}

bool load_history_switch() {
  auto path = history_switch_path();
  if (!path) return false;
  struct stat metadata {};
  // Only ENOENT counts as on; another failure, such as a denied folder, gives off.
  if (::stat(path.value().c_str(), &metadata) != 0) return errno == ENOENT;
  // A few bytes are expected; anything else is not this file.
  if (!S_ISREG(metadata.st_mode) || metadata.st_size > 4096) return false;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.value().c_str(), &contents, &length, nullptr)) return false;
  // With exceptions disabled, malformed text yields a discarded value, which fails the is_object()
  // test below.
  auto json = nlohmann::json::parse(contents, contents + length, nullptr, false);
  g_free(contents);
  if (!json.is_object()) return false;
  auto value = json.find(kSwitchKey);
  // The type test must precede get<bool>(), which throws for other types; {"saveHistory": 1}
  // therefore reads as off.
  return value != json.end() && value->is_boolean() && value->get<bool>();
}

Status save_history_switch(bool enabled) {
  auto path = history_switch_path();
  if (!path) return make_error("无法保存历史设置：" + path.error());
  const std::string folder = path.value().substr(0, path.value().rfind('/'));
  // Mode 0700 applies only to folders created here; existing ones keep theirs.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return make_error("无法保存历史设置：" + std::string(g_strerror(errno)));
  }
  const std::string text = nlohmann::json{{kSwitchKey, enabled}}.dump();
  if (Status written = replace_file(path.value(), text, 0600); !written) {
    return make_error("无法保存历史设置：" + written.error());
  }
  return {};
}

void attach_user_history() {
  // Set before attaching, because enabled_ starts as true and a run could otherwise be recorded
  // against the saved choice.
  run_history().set_enabled(load_history_switch());
  auto path = history_path();
  if (!path) {
    std::fprintf(stderr, "tessivo: %s\n", path.error().c_str());
    return;
  }
  run_history().attach(std::move(path).value());
}

}  // namespace tessivo
