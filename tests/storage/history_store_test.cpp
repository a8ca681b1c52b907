/*
 * Tests of the SQLite-backed run history, from the store itself up to the process-wide object that
 * the app records into. The HistoryStore tests each open a database in a temporary folder, add
 * entries built by one helper and check what list, remove and clear then show, along with file
 * modes and raw file bytes. The RunHistoryTest tests work on the shared run_history(), so their
 * fixture points the XDG folders into a temporary directory and detaches the history afterwards.
 * There the saved switch comes first, attach_user_history() puts it into effect, and records
 * follow.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <glib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/history_store.h"
#include "storage/run_history.h"
#include "storage/temp_dir.h"

namespace tessivo {
namespace {

// Builds an entry in which only the two texts vary. The five other text fields take 6 + 8 + 13 + 8
// + 8 = 43 bytes, a sum the size-limit test relies on, so changing one of them changes that test's
// arithmetic.
HistoryEntry entry_with(std::string original, std::string rewrite = "rewritten") {
  HistoryEntry entry;
  // Entries share this one time, so the newest-first order the tests expect has to come from the
  // order of adding.
  entry.timeMs = 1700000000000;
  entry.action = "polish";
  entry.providerId = "deepseek";
  entry.model = "deepseek-chat";
  entry.source = "mousepad";
  entry.original = std::move(original);
  entry.rewrite = std::move(rewrite);
  entry.delivery = "replaced";
  return entry;
}

// Returns the permission bits, including set-id and sticky, without the file type. A failed stat
// is recorded as a test failure and yields 0 from the zeroed struct; ASSERT_EQ can't be used in a
// function that returns a value.
mode_t mode_of(const std::string& path) {
  struct stat metadata {};
  EXPECT_EQ(::stat(path.c_str(), &metadata), 0) << path;
  return metadata.st_mode & 07777;
}

std::vector<std::string> originals(const HistoryPage& page) {
  std::vector<std::string> texts;
  for (const auto& entry : page.entries) texts.push_back(entry.original);
  return texts;
}

TEST(HistoryStore, KeepsEveryFieldAndListsNewestFirstByPage) {
  testing::TempDir dir;
  // The folder "h" doesn't exist yet, so open has to create it as well as the file.
  auto store = HistoryStore::open(dir.path() + "/h/history.sqlite3");
  ASSERT_TRUE(store.ok()) << store.error();
  // Texts from other programs reach the database only as parameters: quotes and SQL stay text.
  HistoryEntry tricky = entry_with("it's'); DROP TABLE history; --", "改好了\n第二行");
  tricky.error = "";
  ASSERT_TRUE(store.value()->add(entry_with("one")).ok());
  auto id = store.value()->add(tricky);
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(store.value()->add(entry_with("three")).ok());

  // The arguments are an offset and a page size. With three entries, (0, 2) gives "three" and the
  // tricky one while total still counts all 3, and (2, 2) below gives the one that remains.
  auto page = store.value()->list(0, 2);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page.value().total, 3);
  EXPECT_EQ(originals(page.value()), (std::vector<std::string>{"three", tricky.original}));
  // The store assigns the id, so it is filled in before the whole entry is compared.
  HistoryEntry expected = tricky;
  expected.id = id.value();
  EXPECT_EQ(page.value().entries[1], expected);
  EXPECT_EQ(originals(store.value()->list(2, 2).value()), (std::vector<std::string>{"one"}));
}

TEST(HistoryStore, DropsTheOldestBeyondTheCountAndTheSize) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    HistoryLimits limits;
    std::vector<std::string> kept;
  };
  // Each entry's texts are its original plus 9 bytes of the rewrite and 43 of the other fields.
  const std::string big(1000, 'x');
  // The limits are an entry count, then a size in bytes. In the size case an entry takes 1000 + 9
  // + 43 = 1052 bytes, so the limit is 2114: two entries (2104) fit and a third (3156) doesn't.
  // The count case has a limit of 1 MiB, far above the 5260 bytes added, so only the count can
  // drop anything.
  const Case cases[] = {
      {"count", {3, 1 << 20}, {"e", "d", "c"}},
      {"size", {100, 2 * (1000 + 9 + 43) + 10}, {"e", "d"}},
      // The newest entry stays even when it alone is over the size.
      {"newest always kept", {100, 10}, {"e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = HistoryStore::open(dir.path() + "/" + c.name + ".sqlite3", c.limits);
    ASSERT_TRUE(store.ok()) << store.error();
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      // One letter plus 999 bytes of filler makes an original of exactly 1000 bytes, and the
      // letter identifies the entry later.
      ASSERT_TRUE(store.value()->add(entry_with(name + big.substr(0, 999))).ok());
    }
    auto page = store.value()->list(0, 100);
    ASSERT_TRUE(page.ok());
    std::vector<std::string> kept;
    for (const auto& text : originals(page.value())) kept.push_back(text.substr(0, 1));
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(HistoryStore, FileAndFolderAreTheUsersAloneEvenWhenMadeWiderBefore) {
  testing::TempDir dir;
  const std::string folder = dir.path() + "/data/com.corvane.tessivo";
  const std::string path = folder + "/history.sqlite3";
  {
    // The inner scope destroys the first store before the modes are widened, so the second open
    // has to tighten a folder and file that already exist.
    auto store = HistoryStore::open(path);
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  auto again = HistoryStore::open(path);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
}

// SQLite can leave the bytes of deleted rows in unused pages, so an empty listing doesn't prove
// that the text is gone. The test therefore searches the raw file; the word "private" is in both
// the original and the rewrite, so one search covers both.
TEST(HistoryStore, ClearEmptiesAndLeavesNoTextInTheFile) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/history.sqlite3";
  auto store = HistoryStore::open(path);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(store.value()->add(entry_with("a private sentence", "a private rewrite")).ok());
  auto second = store.value()->add(entry_with("another"));
  ASSERT_TRUE(store.value()->remove(second.value()).ok());
  EXPECT_EQ(store.value()->list(0, 10).value().total, 1);

  ASSERT_TRUE(store.value()->clear().ok());
  EXPECT_EQ(store.value()->list(0, 10).value().total, 0);
  gchar* bytes = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &bytes, &length, nullptr));
  // The length is passed because a database file contains zero bytes, at which a plain C string
  // would end.
  const std::string contents(bytes, length);
  g_free(bytes);
  EXPECT_EQ(contents.find("private"), std::string::npos);
}

TEST(HistoryStore, AFileThatIsNoDatabaseIsSetAsideAndANewHistoryBegins) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/history.sqlite3";
  // A file this long without SQLite's header can't be taken for an empty or new database.
  const std::string junk(4096, 'j');
  ASSERT_TRUE(g_file_set_contents(path.c_str(), junk.data(), junk.size(), nullptr));
  auto store = HistoryStore::open(path);
  ASSERT_TRUE(store.ok()) << store.error();
  ASSERT_TRUE(store.value()->add(entry_with("after")).ok());
  EXPECT_EQ(store.value()->list(0, 10).value().total, 1);

  GDir* folder = g_dir_open(dir.path().c_str(), 0, nullptr);
  ASSERT_NE(folder, nullptr);
  std::string aside;
  while (const char* name = g_dir_read_name(folder)) {
    // The name belongs to the GDir and lasts only until the next read, so the path is copied at
    // once.
    if (std::string(name).starts_with("history.sqlite3.broken-")) aside = dir.path() + "/" + name;
  }
  g_dir_close(folder);
  ASSERT_FALSE(aside.empty());
  gchar* kept = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(aside.c_str(), &kept, &length, nullptr));
  EXPECT_EQ(std::string(kept, length), junk);
  g_free(kept);
}

// The process's history: the switch, and the file's place under the data folder.
class RunHistoryTest : public ::testing::Test {
 protected:
  // Saves both variables before replacing them. An optional keeps "unset" apart from "set to empty
  // text", so that each can be restored as it was.
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = g_getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    g_setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), TRUE);
  }
  // run_history() outlives each test. It is detached here, while the temporary directory still
  // exists, and switched on again so that the next test doesn't inherit a disabled history.
  void TearDown() override {
    run_history().detach();
    run_history().set_enabled(true);
    // The other tests of this program find the environment as they left it.
    for (const auto& [name, value] : saved_) {
      if (value) g_setenv(name.c_str(), value->c_str(), TRUE);
      else g_unsetenv(name.c_str());
    }
  }
  testing::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RunHistoryTest, SwitchedOffWritesNothingNotEvenTheFile) {
  ASSERT_TRUE(save_history_switch(false).ok());
  attach_user_history();
  EXPECT_FALSE(run_history().enabled());
  run_history().record(entry_with("secret"));
  const std::string path = history_path().value();
  EXPECT_EQ(path, dir_.path() + "/data/com.corvane.tessivo/history.sqlite3");
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));

  // Switched back on (the page's command), the next run is recorded.
  ASSERT_TRUE(save_history_switch(true).ok());
  attach_user_history();
  // Listing only "kept" also shows that the entry recorded while switched off was dropped, not
  // held back and written later.
  run_history().record(entry_with("kept"));
  EXPECT_EQ(originals(run_history().list(0, 10).value()), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(RunHistoryTest, SwitchFileDecidesAtStart) {
  const std::string file = dir_.path() + "/config/com.corvane.tessivo/history-settings.json";
  struct Case {
    const char* name;
    const char* contents;  // null: no file
    bool enabled;
  };
  const Case cases[] = {
      {"no file", nullptr, true},
      {"on", R"({"saveHistory":true})", true},
      {"off", R"({"saveHistory":false})", false},
      // The user may have switched it off: a file that says nothing clear keeps it off.
      {"damaged", "{\"saveHist", false},
      {"wrong type", R"({"saveHistory":"yes"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(file.c_str());
    // A null case writes nothing, and the unlink above has removed the previous case's file, so
    // each case sees only its own contents.
    if (c.contents) {
      g_mkdir_with_parents((dir_.path() + "/config/com.corvane.tessivo").c_str(), 0700);
      ASSERT_TRUE(g_file_set_contents(file.c_str(), c.contents, -1, nullptr));
    }
    EXPECT_EQ(load_history_switch(), c.enabled);
  }
}

// Relies on the fixture having detached the shared history after earlier tests, since nothing is
// attached here.
TEST_F(RunHistoryTest, UnattachedRecordsNothingAndListsEmpty) {
  run_history().record(entry_with("nowhere"));
  auto page = run_history().list(0, 10);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.value().total, 0);
  EXPECT_TRUE(run_history().clear().ok());
}

}  // namespace
}  // namespace tessivo
