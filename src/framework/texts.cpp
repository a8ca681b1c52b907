/*
 * Holds one process-wide set of texts and lets a map of overrides replace it. The set begins with
 * the default wording from the member initialisers of Texts, and texts() hands out a read-only
 * reference to it. use_texts() builds a complete new set, finds each name in a table of member
 * pointers, and moves the set into place once all names are known.
 */
#include "framework/texts.h"

#include <array>
#include <string_view>
#include <utility>

namespace tessivo::framework {
namespace {

// Pairs a configuration name with the member it sets. The array size must equal the number of
// entries, since a spare slot would hold an empty key and a null member pointer.
struct Entry {
  std::string_view key;
  std::string Texts::*member;
};

// Every text by the name the configuration uses for it.
constexpr std::array<Entry, 32> kEntries = {{
    {"malformed_call", &Texts::malformed_call},
    {"unknown_command", &Texts::unknown_command},
    {"not_permitted", &Texts::not_permitted},
    {"missing_argument", &Texts::missing_argument},
    {"invalid_argument", &Texts::invalid_argument},
    {"expected_open", &Texts::expected_open},
    {"expected_close", &Texts::expected_close},
    {"type_string", &Texts::type_string},
    {"type_object_with_strings", &Texts::type_object_with_strings},
    {"type_list_separator", &Texts::type_list_separator},
    {"type_string_list", &Texts::type_string_list},
    {"type_boolean", &Texts::type_boolean},
    {"command_failed", &Texts::command_failed},
    {"no_answer", &Texts::no_answer},
    {"invalid_caller", &Texts::invalid_caller},
    {"no_window", &Texts::no_window},
    {"no_display", &Texts::no_display},
    {"setup_failed", &Texts::setup_failed},
    {"registration_failed", &Texts::registration_failed},
    {"unknown_accelerator", &Texts::unknown_accelerator},
    {"key_not_on_keyboard", &Texts::key_not_on_keyboard},
    {"shortcuts_need_x11", &Texts::shortcuts_need_x11},
    {"shortcut_taken", &Texts::shortcut_taken},
    {"shortcut_failed", &Texts::shortcut_failed},
    {"shortcut_blocks_editing", &Texts::shortcut_blocks_editing},
    {"shortcut_blocks_capitals", &Texts::shortcut_blocks_capitals},
    {"x_error_open", &Texts::x_error_open},
    {"x_error_close", &Texts::x_error_close},
    {"no_trigger_source", &Texts::no_trigger_source},
    {"no_registered_shortcut", &Texts::no_registered_shortcut},
    {"link_schemes_only", &Texts::link_schemes_only},
    {"cannot_open_link", &Texts::cannot_open_link},
}};

// Built on first use, so it is ready even for code that runs during static initialisation.
Texts& in_force() {
  static Texts instance;
  return instance;
}

}  // namespace

const Texts& texts() { return in_force(); }

Status use_texts(const std::map<std::string, std::string>& overrides) {
  // Starts from the defaults, not from the texts in force, so a second call drops the overrides of
  // the first.
  Texts next;
  for (const auto& [key, text] : overrides) {
    bool known = false;
    for (const Entry& entry : kEntries) {
      if (entry.key == key) {
        next.*entry.member = text;
        known = true;
      }
    }
    // Leaves the texts in force as they were, even when earlier names matched.
    if (!known) return make_error("configuration: unknown text \"" + key + "\"");
  }
  in_force() = std::move(next);
  return {};
}

}  // namespace tessivo::framework
