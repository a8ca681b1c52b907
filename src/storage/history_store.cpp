#include "storage/history_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <sqlite3.h>

#include <ctime>
#include <string_view>
#include <utility>

namespace tessivo {
namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Marks an open's error as a damaged file's, for open() alone to see.
constexpr const char* kDamagedPrefix = "damaged: ";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_ms INTEGER NOT NULL,"
    " action TEXT NOT NULL,"
    " provider TEXT NOT NULL,"
    " model TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " original TEXT NOT NULL,"
    " rewrite TEXT NOT NULL,"
    " delivery TEXT NOT NULL,"
    " error TEXT NOT NULL,"
    " bytes INTEGER NOT NULL);";

std::string describe(sqlite3* db) {
  return db ? std::string(sqlite3_errmsg(db)) : std::string("out of memory");
}

Status exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string text = message ? message : describe(db);
  sqlite3_free(message);
  return make_error(std::move(text));
}

Result<Statement> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return make_error(describe(db));
  }
  return Statement(raw);
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the entry need not outlive the statement.
  sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!bytes) return {};
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

Status step_to_done(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) return make_error(describe(db));
  return {};
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The texts are what the user selected and what came back: the folder and the file are the
// user's alone, also when something made them wider before.
Status make_private(const std::string& path) {
  const std::string folder = parent_of(path);
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return make_error(g_strerror(errno));
  struct stat metadata {};
  if (::stat(folder.c_str(), &metadata) != 0) return make_error(g_strerror(errno));
  if ((metadata.st_mode & 077) != 0 && ::chmod(folder.c_str(), metadata.st_mode & 07700) != 0) {
    return make_error(g_strerror(errno));
  }
  // Made here rather than by SQLite, whose new files follow the umask.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return make_error(g_strerror(errno));
  Status status;
  if (::fstat(fd, &metadata) != 0) {
    status = make_error(g_strerror(errno));
  } else if (!S_ISREG(metadata.st_mode)) {
    status = make_error("not a regular file");
  } else if ((metadata.st_mode & 077) != 0 && ::fchmod(fd, metadata.st_mode & 0700) != 0) {
    status = make_error(g_strerror(errno));
  }
  ::close(fd);
  return status;
}

// A file that SQLite does not take for a database (or finds damaged) would stop every record and
// every listing for good, and the user could not even clear it from the page: it is set aside
// beside the history, under a name of its own, and a new history begins.
bool damaged(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

Result<std::unique_ptr<HistoryStore>> HistoryStore::open(const std::string& path,
                                                         HistoryLimits limits) {
  auto opened = open_once(path, limits);
  if (opened || !opened.error().starts_with(kDamagedPrefix)) return opened;
  const std::string aside = path + ".broken-" + std::to_string(::time(nullptr));
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    return make_error(opened.error().substr(std::string_view(kDamagedPrefix).size()));
  }
  return open_once(path, limits);
}

Result<std::unique_ptr<HistoryStore>> HistoryStore::open_once(const std::string& path,
                                                              HistoryLimits limits) {
  if (Status made = make_private(path); !made) return std::move(made).take_error();
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    std::string why = describe(db);
    sqlite3_close(db);
    return make_error(std::move(why));
  }
  std::unique_ptr<HistoryStore> store(new HistoryStore(db, limits));
  // Another process (a second start of the program) may hold the file for a moment.
  sqlite3_busy_timeout(db, 2000);
  // Deleted entries are overwritten with zeros, so a cleared history leaves no text behind.
  for (const char* sql : {"PRAGMA secure_delete = ON;", kSchema}) {
    if (Status done = exec(db, sql); !done) {
      if (damaged(sqlite3_extended_errcode(db))) return make_error(kDamagedPrefix + done.error());
      return std::move(done).take_error();
    }
  }
  return store;
}

HistoryStore::~HistoryStore() { sqlite3_close(db_); }

Result<std::int64_t> HistoryStore::add(const HistoryEntry& entry) {
  std::lock_guard lock(mutex_);
  auto statement = prepare(
      db_,
      "INSERT INTO history (time_ms, action, provider, model, source, original, rewrite, "
      "delivery, error, bytes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);");
  if (!statement) return std::move(statement).take_error();
  sqlite3_stmt* s = statement.value().get();
  sqlite3_bind_int64(s, 1, entry.timeMs);
  bind_text(s, 2, entry.action);
  bind_text(s, 3, entry.providerId);
  bind_text(s, 4, entry.model);
  bind_text(s, 5, entry.source);
  bind_text(s, 6, entry.original);
  bind_text(s, 7, entry.rewrite);
  bind_text(s, 8, entry.delivery);
  bind_text(s, 9, entry.error);
  const std::size_t bytes = entry.action.size() + entry.providerId.size() + entry.model.size() +
                            entry.source.size() + entry.original.size() + entry.rewrite.size() +
                            entry.delivery.size() + entry.error.size();
  sqlite3_bind_int64(s, 10, static_cast<sqlite3_int64>(bytes));
  if (Status done = step_to_done(db_, s); !done) return std::move(done).take_error();
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  if (Status trimmed = trim(); !trimmed) return std::move(trimmed).take_error();
  return id;
}

// Drops what lies beyond either bound, oldest first, keeping the newest entry in any case.
Status HistoryStore::trim() {
  auto statement = prepare(
      db_,
      "DELETE FROM history WHERE id IN ("
      " SELECT id FROM ("
      "  SELECT id, ROW_NUMBER() OVER newest AS position, SUM(bytes) OVER newest AS running"
      "  FROM history WINDOW newest AS (ORDER BY id DESC))"
      " WHERE position > 1 AND (position > ?1 OR running > ?2));");
  if (!statement) return std::move(statement).take_error();
  sqlite3_bind_int64(statement.value().get(), 1, static_cast<sqlite3_int64>(limits_.max_entries));
  sqlite3_bind_int64(statement.value().get(), 2, static_cast<sqlite3_int64>(limits_.max_bytes));
  return step_to_done(db_, statement.value().get());
}

Result<HistoryPage> HistoryStore::list(std::int64_t offset, std::int64_t limit) {
  std::lock_guard lock(mutex_);
  HistoryPage page;
  auto count = prepare(db_, "SELECT COUNT(*) FROM history;");
  if (!count) return std::move(count).take_error();
  if (sqlite3_step(count.value().get()) != SQLITE_ROW) return make_error(describe(db_));
  page.total = sqlite3_column_int64(count.value().get(), 0);

  auto statement = prepare(
      db_,
      "SELECT id, time_ms, action, provider, model, source, original, rewrite, delivery, error"
      " FROM history ORDER BY id DESC LIMIT ?1 OFFSET ?2;");
  if (!statement) return std::move(statement).take_error();
  sqlite3_stmt* s = statement.value().get();
  sqlite3_bind_int64(s, 1, limit);
  sqlite3_bind_int64(s, 2, offset);
  int stepped;
  while ((stepped = sqlite3_step(s)) == SQLITE_ROW) {
    page.entries.push_back(HistoryEntry{
        .id = sqlite3_column_int64(s, 0),
        .timeMs = sqlite3_column_int64(s, 1),
        .action = column_text(s, 2),
        .providerId = column_text(s, 3),
        .model = column_text(s, 4),
        .source = column_text(s, 5),
        .original = column_text(s, 6),
        .rewrite = column_text(s, 7),
        .delivery = column_text(s, 8),
        .error = column_text(s, 9),
    });
  }
  if (stepped != SQLITE_DONE) return make_error(describe(db_));
  return page;
}

Status HistoryStore::remove(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto statement = prepare(db_, "DELETE FROM history WHERE id = ?1;");
  if (!statement) return std::move(statement).take_error();
  sqlite3_bind_int64(statement.value().get(), 1, id);
  return step_to_done(db_, statement.value().get());
}

Status HistoryStore::clear() {
  std::lock_guard lock(mutex_);
  if (Status deleted = exec(db_, "DELETE FROM history;"); !deleted) return deleted;
  // Shrinks the file to its empty size; the pages that held text are gone with it.
  return exec(db_, "VACUUM;");
}

}  // namespace tessivo
