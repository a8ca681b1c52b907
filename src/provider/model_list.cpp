#include "provider/model_list.h"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/names.h"
#include "common/text.h"
#include "provider/custom_endpoint.h"
#include "provider/endpoints.h"
#include "provider/error_texts.h"
#include "provider/http_client.h"
#include "provider/http_status.h"
#include "provider/json_reply.h"

namespace tessivo {
namespace {

// How much of the reader's reason a status line shows.
constexpr std::size_t kReasonLimit = 120;

// The JSON reader's reason as one short line: it ends with the token it stopped at ("; last
// read: '…'"), which in a web page or a hostile answer may be megabytes long and span lines.
std::string one_line_reason(std::string_view reason) {
  if (const auto cut = reason.find("; last read"); cut != std::string_view::npos) {
    reason = reason.substr(0, cut);
  }
  std::string line = compact_detail(reason, kReasonLimit);
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return line;
}

// The ids of the listed models in the server's order: each once (a set keeps the look-up
// linear in the list), at most kMaxListedModels of them.
std::vector<std::string> model_ids_of(const nlohmann::json& data) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const nlohmann::json& entry : data) {
    if (ids.size() >= kMaxListedModels) break;
    const nlohmann::json* id = json_at(entry, "/id");
    if (!id || !id->is_string()) continue;
    std::string value = trim_unicode(id->get_ref<const std::string&>());
    // An id the settings file could not hold could never be chosen, so it is not offered.
    if (value.empty() || count_scalars(value) > limits::kMaxModelIdChars) continue;
    if (!seen.insert(value).second) continue;
    ids.push_back(std::move(value));
  }
  return ids;
}

}  // namespace

Result<std::vector<std::string>> list_custom_models(std::string_view base_url,
                                                    std::string_view api_key,
                                                    const HttpLimits& limits) {
  auto endpoint = models_endpoint(base_url);
  if (!endpoint) return std::move(endpoint).take_error();

  auto client = api_client(limits, kCustomProviderId);
  if (!client) return std::move(client).take_error();

  HeaderLines headers;
  headers.add("accept", "application/json");
  headers.add_bearer_authorization(api_key);

  HttpOutcome outcome = client.value().get(endpoint.value(), headers);
  if (auto* refused = std::get_if<Refused>(&outcome)) return make_error(std::move(refused->text));
  if (auto* failure = std::get_if<TransportError>(&outcome)) {
    return make_error(format_request_error(kCustomProviderId, std::move(*failure)));
  }
  if (const auto* failure = std::get_if<ReadFailure>(&outcome)) {
    return make_error("读取模型列表失败：" + failure->reason);
  }
  const auto& response = std::get<HttpResponse>(outcome);
  const std::string text = sanitize_utf8(response.body);
  if (response.status < 200 || response.status > 299) {
    return make_error("读取模型列表失败：HTTP " + describe_http_status(response.status) + "。" +
                      compact_api_error(text));
  }
  auto reply = parse_json_reply(text);
  if (!reply) return make_error("模型列表不是有效 JSON：" + one_line_reason(reply.error()));

  const nlohmann::json* data = json_at(reply.value(), "/data");
  if (!data || !data->is_array()) {
    return make_error("无法识别模型列表：回复中没有 data 数组。");
  }
  std::vector<std::string> ids = model_ids_of(*data);
  if (ids.empty()) return make_error("服务没有列出任何模型，请直接填写模型 ID。");
  return ids;
}

}  // namespace tessivo
