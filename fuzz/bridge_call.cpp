// A call from the page, as the web view hands it over: any JSON text. Whatever it holds, the
// bridge answers exactly once with {"ok": true, "value": …} or {"ok": false, "error": "…"}, and a
// body sees only arguments of the declared types.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/bridge.h"

namespace {

using tessivo::framework::ArgSpec;
using tessivo::framework::Bridge;
using tessivo::framework::BridgeEntry;
using tessivo::framework::Caller;
using tessivo::framework::Json;

// One command of each argument shape the application declares; every body checks what it got.
Bridge& bridge() {
  static Bridge* instance = [] {
    auto* made = new Bridge();
    const auto add = [made](std::string name, std::vector<ArgSpec> args, bool settings_window_only) {
      BridgeEntry entry;
      entry.args = args;
      if (settings_window_only) entry.permitted = [](std::string_view label) { return label == "main"; };
      entry.body = [args](const Caller&, const Json& given) -> tessivo::Result<Json> {
        if (given.size() != args.size()) std::abort();
        for (const auto& arg : args) {
          if (!given.contains(arg.key) || !arg.accepts(given.at(arg.key))) std::abort();
        }
        return Json(nullptr);
      };
      made->add(std::move(name), std::move(entry));
    };
    add("sync_polish_settings",
        {ArgSpec::object_with_strings("settings", {"providerId", "protocol", "baseUrl", "model", "systemPrompt"})},
        false);
    add("save_api_key", {ArgSpec::string("providerId"), ArgSpec::string("apiKey")}, true);
    add("framework:shortcut_register", {ArgSpec::string_list("accelerators")}, false);
    add("hide_result_window", {}, false);
    return made;
  }();
  return *instance;
}

bool well_formed(const Json& reply) {
  if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) return false;
  return reply["ok"].get<bool>() ? reply.contains("value") : reply.contains("error") && reply["error"].is_string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the calling window, the rest is the message.
  const Caller caller{(data[0] & 1) ? "main" : "result"};
  Json message = Json::parse(data + 1, data + size, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) message = Json();
  int answers = 0;
  bridge().dispatch(caller, message, [&answers](const Json& reply) {
    ++answers;
    if (!well_formed(reply)) std::abort();
  });
  if (answers != 1) std::abort();
  tessivo::framework::wipe_strings(message);
  return 0;
}
