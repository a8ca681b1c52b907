/*
 * Takes a page's JSON call through lookup, permission and argument checks to a command's body, and
 * turns the outcome into a reply. Commands enter the table through add, directly or by way of
 * add_commands, which wraps an application command in the same form. dispatch answers at the first
 * check that fails; otherwise the body runs on the main thread or on a worker, whose reply is
 * posted back to the main thread. The checked arguments are wiped once the body has run.
 */
#include "framework/bridge.h"
#include "framework/texts.h"

#include <string.h>

#include <exception>

#include "framework/main_thread.h"

namespace tessivo::framework {
namespace {

// Runs a body so that nothing it throws escapes the bridge: a throwing command still answers.
Result<Json> run_body(const BridgeEntry& entry, const std::string& name, const Caller& caller,
                      const Json& args) {
  try {
    return entry.body(caller, args);
  } catch (...) {
    // The page learns only which command failed; the exception's own text is dropped.
    return make_error(texts().command_failed + name);
  }
}

Json to_reply(Result<Json> result) {
  if (result) return reply_ok(std::move(result).value());
  return reply_error(result.error());
}

// The argument object handed to the body: only the declared keys, so a body never sees more
// than its table row promises.
Result<Json> check_arguments(const std::vector<ArgSpec>& declared, const Json& args) {
  Json checked = Json::object();
  // Every declared argument is required, and the first fault in declared order is the one
  // reported. Undeclared keys are dropped without an error: with only `text` declared, `{"text":
  // "a", "x": 1}` becomes `{"text": "a"}`.
  for (const auto& arg : declared) {
    auto it = args.find(arg.key);
    if (it == args.end()) {
      return make_error(texts().missing_argument + arg.key);
    }
    if (!arg.accepts(*it)) {
      return make_error(texts().invalid_argument + arg.key + texts().expected_open +
                        arg.type_name() + texts().expected_close);
    }
    checked[arg.key] = *it;
  }
  return checked;
}

}  // namespace

void wipe_strings(Json& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    // explicit_bzero, because the compiler may drop a plain memset on a buffer that is about to be
    // freed. The string keeps its length, and object keys are not touched.
    explicit_bzero(text.data(), text.size());
  } else if (value.is_structured()) {
    for (auto& member : value) wipe_strings(member);
  }
}

Json reply_ok(Json value) {
  Json reply = Json::object();
  reply["ok"] = true;
  reply["value"] = std::move(value);
  return reply;
}

Json reply_error(std::string_view text) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = std::string(text);
  return reply;
}

ArgSpec ArgSpec::string(std::string key) {
  // The type name is a function, so its wording is looked up when a refusal is written and not
  // when the table is built.
  return ArgSpec{std::move(key), [] { return texts().type_string; },
                 [](const Json& value) { return value.is_string(); }};
}

ArgSpec ArgSpec::boolean(std::string key) {
  return ArgSpec{std::move(key), [] { return texts().type_boolean; },
                 [](const Json& value) { return value.is_boolean(); }};
}

ArgSpec ArgSpec::object_with_strings(std::string key, std::vector<std::string> members) {
  auto type_name = [members] {
    std::string name = texts().type_object_with_strings;
    for (std::size_t i = 0; i < members.size(); ++i) {
      name += (i == 0 ? std::string(" ") : texts().type_list_separator) + members[i];
    }
    return name;
  };
  // Members beyond the listed ones are accepted, and reach the body with the rest of the object.
  return ArgSpec{std::move(key), std::move(type_name), [members](const Json& value) {
                   if (!value.is_object()) return false;
                   for (const auto& member : members) {
                     auto it = value.find(member);
                     if (it == value.end() || !it->is_string()) return false;
                   }
                   return true;
                 }};
}

ArgSpec ArgSpec::string_list(std::string key) {
  return ArgSpec{std::move(key), [] { return texts().type_string_list; }, [](const Json& value) {
                   if (!value.is_array()) return false;
                   for (const auto& item : value) {
                     if (!item.is_string()) return false;
                   }
                   return true;
                 }};
}

void Bridge::add(std::string name, BridgeEntry entry) {
  // A second add under the same name replaces the entry. Calls already running hold their own
  // shared_ptr and finish with the old one.
  entries_[std::move(name)] = std::make_shared<const BridgeEntry>(std::move(entry));
}

void Bridge::add_commands(std::vector<Command> table, AppHandle& app,
                          const Capability& capability) {
  // A later table replaces this pointer for the window-by-window limits, while each entry's
  // `permitted` keeps the capability it was added with.
  capability_ = &capability;
  for (auto& command : table) {
    BridgeEntry entry;
    entry.args = std::move(command.args);
    entry.runs_on = command.runs_on;
    entry.permitted = [&capability](std::string_view label) { return capability.covers(label); };
    entry.body = [&app, body = std::move(command.body)](const Caller&, const Json& args) {
      return body(app, args);
    };
    add(std::move(command.name), std::move(entry));
  }
}

void Bridge::dispatch(const Caller& caller, const Json& message, Answer answer) {
  // The order matters: operator[] on a const Json must not be asked for a missing key, so
  // contains() comes first.
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    answer(reply_error(texts().malformed_call));
    return;
  }
  const std::string name = message["command"].get<std::string>();
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    answer(reply_error(texts().unknown_command + name));
    return;
  }
  std::shared_ptr<const BridgeEntry> entry = found->second;
  // Two gates, and both must open. An entry without `permitted` passes the first, but once a
  // capability is set, the second still refuses it to a window the capability does not cover.
  if ((entry->permitted && !entry->permitted(caller.label)) ||
      (capability_ && !capability_->allows_command(caller.label, name))) {
    answer(reply_error(texts().not_permitted + name));
    return;
  }
  const Json empty = Json::object();
  const Json& raw_args = message.contains("args") ? message["args"] : empty;
  if (!raw_args.is_object()) {
    answer(reply_error(texts().malformed_call));
    return;
  }
  auto args = check_arguments(entry->args, raw_args);
  if (!args) {
    answer(reply_error(args.error()));
    return;
  }

  if (entry->runs_on == RunsOn::Main) {
    Json reply = to_reply(run_body(*entry, name, caller, args.value()));
    wipe_strings(args.value());
    answer(reply);
    return;
  }
  // Counted before the task is queued, so calls_in_flight() includes calls still waiting for a
  // worker. The task shares ownership of the counter and the entry, and needs no pointer to the
  // bridge for either.
  ++*in_flight_;
  run_on_worker([entry, name, caller, args = std::move(args).value(), answer = std::move(answer),
                in_flight = in_flight_]() mutable {
    Json reply = to_reply(run_body(*entry, name, caller, args));
    wipe_strings(args);
    post_to_main([answer = std::move(answer), reply = std::move(reply), in_flight] {
      // The answer goes out before the count drops, so a count of zero means that no worker's
      // reply is still waiting to be delivered.
      answer(reply);
      --*in_flight;
    });
  });
}

}  // namespace tessivo::framework
