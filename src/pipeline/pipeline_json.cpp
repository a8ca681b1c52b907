#include "pipeline/result_delivery.h"
#include "pipeline/selection_polish.h"

namespace tessivo {

// Member order is part of the page's contract, hence the ordered JSON type and one assignment
// per member in that order.

framework::Json to_json(const PopupResult& result) {
  framework::Json json = framework::Json::object();
  json["text"] = result.text;
  json["inputChars"] = result.inputChars;
  json["outputChars"] = result.outputChars;
  return json;
}

framework::Json to_json(const PolishOutcome& outcome) {
  framework::Json json = framework::Json::object();
  json["inputChars"] = outcome.inputChars;
  json["outputChars"] = outcome.outputChars;
  json["delivery"] = outcome.delivery;
  if (!outcome.notice.empty()) json["notice"] = outcome.notice;
  return json;
}

}  // namespace tessivo
