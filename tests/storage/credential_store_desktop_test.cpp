// Runs in a desktop session with an unlocked keyring; secret-tool is the outside witness that
// the items are where other programs look for them.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "storage/credential_store.h"
#include "storage/key_cache.h"

namespace tessivo {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs a program with `input` on its standard input; `timeout` bounds it, so a keyring that
// prompts cannot hang the test.
ToolRun run_tool(std::vector<std::string> argv, const std::string& input = "") {
  std::vector<const char*> args = {"timeout", "20"};
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      args.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                     G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
  if (!process) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  GBytes* in = g_bytes_new(input.data(), input.size());
  GBytes* out = nullptr;
  ToolRun run;
  if (g_subprocess_communicate(process, in, nullptr, &out, nullptr, &error)) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
    run.out.assign(data ? data : "", size);
    run.status = g_subprocess_get_exit_status(process);
  } else {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  if (out) g_bytes_unref(out);
  g_bytes_unref(in);
  g_object_unref(process);
  return run;
}

std::string account(const std::string& id) { return "api-key-" + id; }

std::string tool_lookup(const std::string& id) {
  return trim_unicode(
      run_tool({"secret-tool", "lookup", "service", "com.corvane.tessivo", "account", account(id)}).out);
}

int tool_item_count(const std::string& id) {
  const auto run =
      run_tool({"secret-tool", "search", "--all", "service", "com.corvane.tessivo", "account", account(id)});
  // Each item starts with a line holding its object path in brackets.
  int items = 0;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) items += line.rfind("[/", 0) == 0 ? 1 : 0;
  return items;
}

void tool_store(const std::string& id, const std::string& secret) {
  const auto run = run_tool(
      {"secret-tool", "store", "--label=written by hand", "service", "com.corvane.tessivo", "account", account(id)},
      secret);
  ASSERT_EQ(run.status, 0);
}

// Ids unique to this run, so reruns against one keyring do not see each other's items.
std::string unique_id(const std::string& name) { return name + "-" + std::to_string(getpid()); }

TEST(CredentialStore, SavedKeyIsTrimmedReportedAndReadBack) {
  const std::string id = unique_id("roundtrip");
  EXPECT_EQ(api_key_saved(id).value(), false);

  const auto saved = save_api_key(" " + id + "\t", "  sk-round-trip \n");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(api_key_saved(id).value(), true);
  const auto key = read_api_key(key_entry(id).value());
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key.value().view(), "sk-round-trip");
  EXPECT_EQ(tool_lookup(id), "sk-round-trip");

  // Letter case names a different item.
  std::string upper = id;
  upper[0] = 'R';
  EXPECT_EQ(api_key_saved(upper).value(), false);
}

TEST(CredentialStore, SavingAgainReplacesTheOneItem) {
  const std::string id = unique_id("twice");
  ASSERT_TRUE(save_api_key(id, "sk-first").ok());
  ASSERT_TRUE(save_api_key(id, "sk-second").ok());
  EXPECT_EQ(tool_item_count(id), 1);
  EXPECT_EQ(tool_lookup(id), "sk-second");
  EXPECT_EQ(read_api_key(key_entry(id).value()).value().view(), "sk-second");
}

TEST(CredentialStore, ItemWrittenBySecretToolIsReadAndThenReplaced) {
  const std::string id = unique_id("by-hand");
  tool_store(id, "sk-from-the-tool");
  const auto key = read_api_key(key_entry(id).value());
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key.value().view(), "sk-from-the-tool");

  ASSERT_TRUE(save_api_key(id, "sk-ours").ok());
  EXPECT_EQ(tool_item_count(id), 1);
  EXPECT_EQ(tool_lookup(id), "sk-ours");
}

TEST(CredentialStore, TheKeptKeyFollowsAnOutsideChangeAtTheNextReadAndASaveAtOnce) {
  const std::string id = unique_id("kept");
  const KeyEntry entry = key_entry(id).value();
  auto kept = [&] {
    auto key = api_key_cache().get(entry);
    return key ? std::string(key.value().view()) : "error: " + key.error();
  };
  tool_store(id, "sk-by-hand");
  EXPECT_EQ(kept(), "sk-by-hand");

  // Changed by another tool: the kept key answers until a read (a press) fetches the new one.
  tool_store(id, "sk-by-hand-again");
  api_key_cache().refresh(entry);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (kept() != "sk-by-hand-again" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(kept(), "sk-by-hand-again");

  ASSERT_TRUE(save_api_key(id, "sk-ours").ok());
  EXPECT_EQ(kept(), "sk-ours");
}

TEST(CredentialStore, SecretThatIsNotUtf8CountsAsNotSaved) {
  const std::string id = unique_id("binary");
  tool_store(id, "\xff\xfe\xfd");
  EXPECT_EQ(api_key_saved(id).value(), false);
  EXPECT_FALSE(read_api_key(key_entry(id).value()).ok());
}

}  // namespace
}  // namespace tessivo
