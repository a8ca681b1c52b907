#pragma once

#include <map>
#include <string>

#include "common/result.h"

namespace tessivo::framework {

// The texts the framework itself shows pages and users (bridge refusals, shortcut and window
// failures). The framework's own wording is plain English; the product gives its own in the
// "texts" object of its configuration, by these member names, and the application puts them in
// force when it is made. Texts ending in a colon are followed by the detail.
struct Texts {
  // The bridge.
  std::string malformed_call = "Malformed call.";
  std::string unknown_command = "Unknown command: ";
  std::string not_permitted = "This window may not call: ";
  std::string missing_argument = "Missing argument: ";
  std::string invalid_argument = "Invalid argument: ";
  std::string expected_open = " (expected ";
  std::string expected_close = ")";
  std::string type_string = "a string";
  std::string type_object_with_strings = "an object with the strings";
  std::string type_list_separator = ", ";
  std::string type_string_list = "a list of strings";
  std::string type_boolean = "true or false";
  std::string command_failed = "Command failed: ";
  std::string no_answer = "The command did not answer.";
  std::string invalid_caller = "Invalid caller.";
  // Windows and start-up.
  std::string no_window = "No such window: ";
  std::string no_display = "Cannot open the display; start the program in a desktop session.";
  std::string setup_failed = "Start-up failed: the start-up step ended abnormally.";
  // The session bus refused the application without saying why.
  std::string registration_failed = "Cannot register the program on the session bus.";
  // Global shortcuts.
  std::string unknown_accelerator = "Unrecognised shortcut: ";
  std::string key_not_on_keyboard = "The keyboard has no key for this shortcut: ";
  std::string shortcuts_need_x11 = "This desktop has no global shortcuts (X11 is needed).";
  std::string shortcut_taken = "The shortcut is taken by another program: ";
  std::string shortcut_failed = "Cannot register the shortcut: ";
  std::string shortcut_blocks_editing =
      "The shortcut would catch copy, paste and other editing keys: ";
  std::string shortcut_blocks_capitals = "The shortcut would catch typing capital letters: ";
  std::string x_error_open = " (X error ";
  std::string x_error_close = ")";
  std::string no_trigger_source = "No source of global shortcuts was chosen.";
  std::string no_registered_shortcut = "No page has registered a shortcut.";
  // Links.
  std::string link_schemes_only = "Only http, https, mailto and tel addresses can be opened.";
  std::string cannot_open_link = "Cannot open the link: ";
};

// The texts in force. Any thread; set before threads other than the main one start.
const Texts& texts();

// Puts the product's texts in force: `overrides` maps member names to texts, and a name the
// framework does not know is an error (naming it), so a misspelt key cannot go unnoticed.
Status use_texts(const std::map<std::string, std::string>& overrides);

}  // namespace tessivo::framework
