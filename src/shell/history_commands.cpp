#include "shell/history_commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "common/text.h"
#include "storage/run_history.h"

namespace tessivo {
namespace {

using framework::AppHandle;
using framework::ArgSpec;
using framework::Command;
using framework::Json;
using framework::RunsOn;

// The most entries one call answers: the view asks page by page.
constexpr std::int64_t kMaxPageSize = 100;

ArgSpec whole_number(std::string key) {
  return ArgSpec{std::move(key), [] { return std::string("a whole number"); },
                 [](const Json& value) {
                   return value.is_number_unsigned() ||
                          (value.is_number_integer() && value.get<std::int64_t>() >= 0);
                 }};
}

// A number the argument check accepted, kept within what the database takes: a huge one would
// otherwise wrap to a negative count, which SQLite reads as "no limit".
std::int64_t as_int64(const Json& value) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
}

Result<Json> null_or_error(Status status) {
  if (!status) return std::move(status).take_error();
  return Json(nullptr);
}

Result<Json> set_enabled_command(AppHandle&, const Json& args) {
  const bool enabled = args.at("enabled").get<bool>();
  // In effect at once, whatever happens to the file that carries it to the next start.
  run_history().set_enabled(enabled);
  if (Status saved = save_history_switch(enabled); !saved) return std::move(saved).take_error();
  return Json{{"enabled", enabled}};
}

Result<Json> list_command(AppHandle&, const Json& args) {
  const auto offset = as_int64(args.at("offset"));
  const auto limit = std::min(as_int64(args.at("limit")), kMaxPageSize);
  auto page = run_history().list(offset, limit);
  if (!page) return std::move(page).take_error();
  Json entries = Json::array();
  for (const HistoryEntry& entry : page.value().entries) entries.push_back(to_json(entry));
  Json answer = Json::object();
  answer["total"] = page.value().total;
  answer["entries"] = std::move(entries);
  return answer;
}

}  // namespace

Json to_json(const HistoryEntry& entry) {
  Json json = Json::object();
  json["id"] = entry.id;
  json["time"] = entry.timeMs;
  json["action"] = sanitize_utf8(entry.action);
  json["providerId"] = sanitize_utf8(entry.providerId);
  json["model"] = sanitize_utf8(entry.model);
  json["source"] = sanitize_utf8(entry.source);
  json["original"] = sanitize_utf8(entry.original);
  json["rewrite"] = sanitize_utf8(entry.rewrite);
  json["delivery"] = sanitize_utf8(entry.delivery);
  json["error"] = sanitize_utf8(entry.error);
  return json;
}

std::vector<Command> history_commands() {
  // Every body touches the history file, so none runs on the main thread.
  return {
      {"set_history_enabled", {ArgSpec::boolean("enabled")}, RunsOn::Worker, set_enabled_command},
      {"list_history", {whole_number("offset"), whole_number("limit")}, RunsOn::Worker,
       list_command},
      {"clear_history", {}, RunsOn::Worker,
       [](AppHandle&, const Json&) { return null_or_error(run_history().clear()); }},
      {"delete_history_entry", {whole_number("id")}, RunsOn::Worker,
       [](AppHandle&, const Json& args) {
         return null_or_error(run_history().remove(as_int64(args.at("id"))));
       }},
  };
}

}  // namespace tessivo
