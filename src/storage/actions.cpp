/*
 * Keeps the list of actions in two places, a guarded in-memory state and a JSON file beside the
 * settings file, and converts between them. Text from the file goes through parse_actions to
 * actions_from_json, which checks each action and then the list as a whole. In the other direction
 * sync_actions formats the list, stores it in memory and replaces the file. Reading is forgiving:
 * a file that cannot be read or parsed yields the default action alone, while writing reports its
 * errors. When an action runs, settings_for_action lays its own values over the base settings.
 */
#include "storage/actions.h"

#include <sys/stat.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "common/names.h"
#include "storage/replace_file.h"
#include "storage/settings_file.h"

namespace tessivo {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFileName = "actions.json";
constexpr std::size_t kMaxIdLength = 64;
// A list of a few dozen prompts is a few hundred KiB at most; anything far larger is not ours.
constexpr off_t kMaxFileBytes = 4 * 1024 * 1024;

// The ranges are spelled out in ASCII, so the locale plays no part and every byte of a multi-byte
// UTF-8 character is refused. The length therefore counts characters as well as bytes.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

// Places count from one for the reader: index 0 is reported as "action 1: ...".
std::string at_place(std::size_t index, const std::string& problem) {
  return "action " + std::to_string(index + 1) + ": " + problem;
}

// An optional string member: absent and null count as none; any other type is a fault.
Result<std::optional<std::string>> optional_string(const Json& object, const char* key) {
  const auto found = object.find(key);
  // An empty optional is a success here, so callers test the Result for a wrong type first and the
  // optional inside it for absence.
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) {
    return make_error("the value of \"" + std::string(key) + "\" must be a string");
  }
  return std::optional<std::string>(found->get<std::string>());
}

Result<ActionRecord> action_from_json(const Json& value) {
  if (!value.is_object()) return make_error("expected an object");
  ActionRecord action;
  for (const char* key : {"id", "name"}) {
    auto text = optional_string(value, key);
    if (!text) return std::move(text).take_error();
    // A null id or name ends up here too and is reported as missing; an empty name passes, while
    // an empty id fails the check below.
    if (!text.value()) return make_error("missing key \"" + std::string(key) + "\"");
    (std::string(key) == "id" ? action.id : action.name) = std::move(*text.value());
  }
  if (!valid_id(action.id)) {
    return make_error("the id \"" + action.id + "\" must be 1 to 64 letters, digits, - or _");
  }
  auto prompt = optional_string(value, "systemPrompt");
  if (!prompt) return std::move(prompt).take_error();
  action.systemPrompt = std::move(prompt).value();
  auto shortcut = optional_string(value, "shortcut");
  if (!shortcut) return std::move(shortcut).take_error();
  // Absent, null and "" all become the empty string, which stands for no shortcut.
  action.shortcut = shortcut.value().value_or("");

  if (const auto found = value.find("provider"); found != value.end() && !found->is_null()) {
    if (!found->is_object()) return make_error("the value of \"provider\" must be an object");
    // The provider record is the settings record without its prompt, which the action has.
    Json record = *found;
    // Set on the copy, so a prompt found inside the provider object is overwritten and the
    // caller's JSON stays as it was.
    record["systemPrompt"] = "";
    auto provider = polish_settings_from_json(record);
    if (!provider) return make_error("provider: " + provider.error());
    action.provider = std::move(provider).value();
  }
  return action;
}

// Leaves out whatever the action does not have, so reading the result back gives absent optionals
// again. A default action without a shortcut becomes just its id and name.
Json action_to_json(const ActionRecord& action) {
  Json value = {{"id", action.id}, {"name", action.name}};
  if (action.systemPrompt) value["systemPrompt"] = *action.systemPrompt;
  if (action.provider) {
    Json provider = polish_settings_to_json(*action.provider);
    provider.erase("systemPrompt");
    value["provider"] = std::move(provider);
  }
  if (!action.shortcut.empty()) value["shortcut"] = action.shortcut;
  return value;
}

Result<std::string> read_small_file(const std::string& path) {
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) return make_error(g_strerror(errno));
  if (!S_ISREG(metadata.st_mode)) return make_error("not a regular file");
  // Checked from the metadata before anything is loaded, so an oversized file never reaches
  // memory; exactly 4 MiB still passes.
  if (metadata.st_size > kMaxFileBytes) return make_error("the file is too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot be opened");
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// "/a/b/c.json" gives "/a/b"; a path whose only slash is the leading one, or that has none, gives
// "/".
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

ActionList default_action_list() {
  return ActionList{{ActionRecord{std::string(names::kDefaultActionId),
                                  std::string(names::kDefaultActionName), std::nullopt,
                                  std::nullopt, std::string()}}};
}

Result<ActionList> actions_from_json(const Json& value) {
  if (!value.is_array()) return make_error("expected an array of actions");
  if (value.empty()) return make_error("the list has no actions");
  ActionList list;
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto action = action_from_json(value[i]);
    if (!action) return make_error(at_place(i, action.error()));
    // insert reports false in second when the id is already in the set, so the error names the
    // later of the two actions.
    if (!seen.insert(action.value().id).second) {
      return make_error(at_place(i, "the id \"" + action.value().id + "\" is used twice"));
    }
    list.actions.push_back(std::move(action).value());
  }
  // front() is valid because an empty array was refused at the top.
  if (list.actions.front().id != names::kDefaultActionId) {
    return make_error("the first action must be \"" + std::string(names::kDefaultActionId) + "\"");
  }
  // The default action's prompt is the settings file's; a copy here could only disagree.
  list.actions.front().systemPrompt.reset();
  list.actions.front().provider.reset();
  return list;
}

Result<std::string> format_actions(const ActionList& list) {
  Json items = Json::array();
  for (const ActionRecord& action : list.actions) items.push_back(action_to_json(action));
  const Json file = {{"actions", std::move(items)}};
  try {
    return file.dump(2, ' ', /*ensure_ascii=*/false);
  } catch (const Json::exception& error) {
    // Only text that is not UTF-8 makes the writer fail.
    return make_error(error.what());
  }
}

Result<ActionList> parse_actions(std::string_view text) {
  // With exceptions off, malformed text comes back as a discarded value, which the next line turns
  // into an error.
  const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error("not valid JSON");
  if (!value.is_object() || !value.contains("actions")) {
    return make_error("expected an object with an \"actions\" array");
  }
  return actions_from_json(value.at("actions"));
}

Result<std::string> actions_path() {
  auto settings = polish_settings_path();
  if (!settings) return std::move(settings).take_error();
  return parent_of(settings.value()) + "/" + kFileName;
}

// Formatting comes first, so a list that cannot be written as JSON changes neither memory nor
// file. Memory is updated before the file: if the folder or the write fails, the caller gets an
// error, yet this run already uses the new list. The inner block ends the access to the state
// before the disk work starts.
Status sync_actions(ActionsState& state, ActionList list) {
  auto text = format_actions(list);
  if (!text) return make_error("无法保存Tessivo动作：" + text.error());
  {
    auto access = state.lock();
    if (access.damaged()) return make_error("无法同步Tessivo动作。");
    access.value() = std::move(list);
  }
  auto path = actions_path();
  if (!path) return std::move(path).take_error();
  // The prompts are the user's own writing: the folder and the file are the user's alone.
  if (g_mkdir_with_parents(parent_of(path.value()).c_str(), 0700) != 0) {
    return make_error(std::string("无法创建Tessivo设置目录：") + g_strerror(errno));
  }
  if (auto written = replace_file(path.value(), text.value(), 0600); !written) {
    return make_error("无法保存Tessivo动作：" + written.error());
  }
  return {};
}

ActionList read_actions_file() {
  auto path = actions_path();
  if (!path) return default_action_list();
  auto text = read_small_file(path.value());
  if (!text) return default_action_list();
  auto list = parse_actions(text.value());
  // No path, no readable file and a list that fails its checks all end in the same default, and
  // the reason is dropped.
  return list ? std::move(list).value() : default_action_list();
}

Status load_actions(ActionsState& state) {
  // The file is read before the state is locked, so the lock is held only for the move.
  ActionList list = read_actions_file();
  auto access = state.lock();
  if (access.damaged()) return make_error("无法载入Tessivo动作。");
  access.value() = std::move(list);
  return {};
}

// The pointer points into the list passed in, so that list must outlive it and stay unmodified;
// keep the result of copy_actions in a variable before searching it.
const ActionRecord* find_action(const ActionList& list, std::string_view id) {
  for (const ActionRecord& action : list.actions) {
    if (action.id == id) return &action;
  }
  return nullptr;
}

std::string unknown_action_text(std::string_view id) {
  return "找不到动作“" + std::string(id) + "”。";
}

PolishSettings settings_for_action(const PolishSettings& base, const ActionRecord& action) {
  if (action.id == names::kDefaultActionId) return base;
  PolishSettings settings = action.provider ? *action.provider : base;
  // Needed even with a provider of its own, whose prompt member is only a filler. An action with a
  // provider but no prompt runs on its own model with the base prompt; a prompt set to "" counts
  // as present and is kept.
  settings.systemPrompt = action.systemPrompt.value_or(base.systemPrompt);
  return settings;
}

// Returns a copy, so the caller can work on it without holding the lock. A damaged state is
// answered like an empty one, and the list returned has at least the default action in both cases.
ActionList copy_actions(ActionsState& state) {
  auto access = state.lock();
  if (access.damaged() || !access.value()) return default_action_list();
  return *access.value();
}

}  // namespace tessivo
