/*
 * Turns a popup result or a polish outcome into the JSON object the page reads: each overload
 * passes its fixed keys through one ordered helper, then appends the notice if there is one.
 */
#include <initializer_list>
#include <utility>

#include "pipeline/result_delivery.h"
#include "pipeline/selection_polish.h"

namespace tessivo {

namespace {

// Member order is part of the page's contract, hence the ordered JSON type, filled in the
// order given.
framework::Json members(std::initializer_list<std::pair<const char*, framework::Json>> list) {
  framework::Json json = framework::Json::object();
  for (const auto& [key, value] : list) json[key] = value;
  return json;
}

}  // namespace

framework::Json to_json(const PopupResult& result) {
  // canReplace is computed at this call: a source window of 0, or a terminal, gives false.
  framework::Json json = members({{"text", result.text},
                                  {"inputChars", result.inputChars},
                                  {"outputChars", result.outputChars},
                                  {"canReplace", result.can_replace_source()},
                                  {"original", result.original}});
  // An empty notice leaves the key out, so a reader must test for its presence.
  if (!result.notice.empty()) json["notice"] = result.notice;
  return json;
}

framework::Json to_json(const PolishOutcome& outcome) {
  framework::Json json = members({{"inputChars", outcome.inputChars},
                                  {"outputChars", outcome.outputChars},
                                  {"delivery", outcome.delivery}});
  // Added last, so the fixed keys keep their places with or without it.
  if (!outcome.notice.empty()) json["notice"] = outcome.notice;
  return json;
}

}  // namespace tessivo
