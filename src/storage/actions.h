#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/guarded.h"
#include "common/result.h"
#include "storage/polish_settings.h"

namespace tessivo {

// One named action: a prompt, optionally with a provider and model of its own, optionally with
// a shortcut of its own. The settings page owns the list and mirrors it into the actions file,
// so that the text service and the command line know it after a restart too.
struct ActionRecord {
  std::string id;
  std::string name;
  // The action's prompt. The default action has none here: its prompt is the settings file's.
  std::optional<std::string> systemPrompt;
  // The provider, protocol, base URL, model and answer time-out of an action that does not
  // use the default ones; its systemPrompt member is unused.
  std::optional<PolishSettings> provider;
  // The accelerator the page registers for it; empty for none.
  std::string shortcut;

  bool operator==(const ActionRecord&) const = default;
};

// The actions in the page's order; the first is always the default action.
struct ActionList {
  std::vector<ActionRecord> actions;

  bool operator==(const ActionList&) const = default;
};

// The list last mirrored by the page, or loaded from the file at start-up.
struct ActionsState : Guarded<ActionList> {};

// What is known before the page has ever mirrored a list: the default action alone.
ActionList default_action_list();

// Reads a list from a parsed JSON value (the page's "actions" argument, or the file's
// "actions" member): an array of objects with a string "id" (letters, digits, "-" and "_", at
// most 64) and "name"; optional "systemPrompt" and "shortcut" strings and a "provider" object
// with the settings' provider keys. The first id must be the default action's; ids are unique.
// The error names the problem and the action's place.
Result<ActionList> actions_from_json(const nlohmann::ordered_json& value);

// The file's form: {"actions": [...]}, pretty-printed like the settings file.
Result<std::string> format_actions(const ActionList& list);
Result<ActionList> parse_actions(std::string_view text);

// $XDG_CONFIG_HOME/com.corvane.tessivo/actions.json, beside the settings file.
Result<std::string> actions_path();

// Body of the command sync_actions: stores the list in memory, then writes the file (0600,
// replaced as one step).
Status sync_actions(ActionsState& state, ActionList list);

// Start-up: the file's list when there is a readable one, else the default action alone. A
// damaged file does not stop the start: the next mirror from the page replaces it.
Status load_actions(ActionsState& state);

// Reads the file for a process that has no state (the command line's list).
ActionList read_actions_file();

// The action with this id, or null.
const ActionRecord* find_action(const ActionList& list, std::string_view id);

// "找不到动作“{id}”。", for a caller that named an action the list does not have.
std::string unknown_action_text(std::string_view id);

// The settings one run of `action` uses: the default settings, with the action's prompt and,
// when it has them, its own provider and model. The default action's are `base` unchanged.
PolishSettings settings_for_action(const PolishSettings& base, const ActionRecord& action);

// Copies the list out of the state (the default action alone when nothing was loaded).
ActionList copy_actions(ActionsState& state);

}  // namespace tessivo
