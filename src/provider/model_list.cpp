#include "provider/model_list.h"

#include <algorithm>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "provider/custom_endpoint.h"
#include "provider/endpoints.h"
#include "provider/error_texts.h"
#include "provider/http_client.h"
#include "provider/http_status.h"
#include "provider/json_reply.h"

namespace tessivo {

Result<std::vector<std::string>> list_custom_models(std::string_view base_url,
                                                    std::string_view api_key,
                                                    const HttpLimits& limits) {
  auto endpoint = models_endpoint(base_url);
  if (!endpoint) return std::move(endpoint).take_error();
  if (auto allowed = check_custom_address(base_url, !api_key.empty()); !allowed) {
    return std::move(allowed).take_error();
  }

  auto client = api_client(limits);
  if (!client) return std::move(client).take_error();

  HeaderLines headers;
  headers.add("accept", "application/json");
  headers.add_bearer_authorization(api_key);

  HttpOutcome outcome = client.value().get(endpoint.value(), headers);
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
  if (!reply) return make_error("模型列表不是有效 JSON：" + reply.error());

  const nlohmann::json* data = json_at(reply.value(), "/data");
  if (!data || !data->is_array()) {
    return make_error("无法识别模型列表：回复中没有 data 数组。");
  }
  std::vector<std::string> ids;
  for (const nlohmann::json& entry : *data) {
    const nlohmann::json* id = json_at(entry, "/id");
    if (!id || !id->is_string()) continue;
    std::string value = trim_unicode(id->get_ref<const std::string&>());
    if (value.empty() || std::find(ids.begin(), ids.end(), value) != ids.end()) continue;
    ids.push_back(std::move(value));
  }
  if (ids.empty()) return make_error("服务没有列出任何模型，请直接填写模型 ID。");
  return ids;
}

}  // namespace tessivo
