#include "provider/polish.h"

#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "provider/address_rule.h"
#include "provider/connect_ahead.h"
#include "provider/answer_text.h"
#include "provider/custom_endpoint.h"
#include "provider/endpoints.h"
#include "provider/error_texts.h"
#include "provider/http_client.h"
#include "provider/http_status.h"
#include "provider/json_reply.h"

namespace tessivo {
namespace {

constexpr std::string_view kChatProtocol = "openai-chat";
constexpr std::string_view kMessagesProtocol = "anthropic-messages";
constexpr int kMessagesMaxTokens = 8192;
constexpr std::string_view kAnthropicVersion = "2023-06-01";

// The library's objects keep their members in ascending byte order of the names and dump
// compactly, which is exactly the wire form the providers are sent. Invalid UTF-8 in the user's
// text is replaced rather than allowed to abort the serialisation.
std::string serialize(const nlohmann::json& body) {
  return body.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json message(std::string_view role, std::string_view content) {
  return nlohmann::json{{"content", std::string(content)}, {"role", std::string(role)}};
}

// The status and body of a complete response as a parsed reply, or the finished error text of an
// error status or a body that is not JSON.
Result<nlohmann::json> reply_json(long status, std::string_view body) {
  const std::string text = sanitize_utf8(body);
  if (status < 200 || status > 299) {
    return make_error("AI 请求失败：HTTP " + describe_http_status(status) + "。" +
                      compact_api_error(text));
  }
  auto reply = parse_json_reply(text);
  // The reader quotes the token it stopped at, which in a hostile reply may be megabytes long.
  if (!reply) return make_error("AI 响应不是有效 JSON：" + compact_detail(reply.error(), 280));
  return reply;
}

// Sends the request and turns everything up to a parsed reply into values or finished texts:
// transport failures, unreadable bodies, error statuses and bodies that are not JSON.
Result<nlohmann::json> exchange(const PolishSettings& settings, const std::string& endpoint,
                                const HeaderLines& headers, const std::string& body,
                                const HttpLimits& limits) {
  auto client = api_client(limits, settings.providerId);
  if (!client) return std::move(client).take_error();

  HttpOutcome outcome = client.value().post(endpoint, headers, body);
  if (auto* refused = std::get_if<Refused>(&outcome)) return make_error(std::move(refused->text));
  if (auto* failure = std::get_if<TransportError>(&outcome)) {
    return make_error(format_request_error(settings.providerId, std::move(*failure)));
  }
  if (const auto* failure = std::get_if<ReadFailure>(&outcome)) {
    return make_error("读取 AI 响应失败：" + failure->reason);
  }

  const auto& response = std::get<HttpResponse>(outcome);
  return reply_json(response.status, response.body);
}

// Checks the endpoint, then sends `body` in its wire form there through exchange.
Result<nlohmann::json> post_json(const PolishSettings& settings, Result<std::string> endpoint,
                                 const HeaderLines& headers, const nlohmann::json& body,
                                 const HttpLimits& limits) {
  if (!endpoint) return std::move(endpoint).take_error();
  return exchange(settings, endpoint.value(), headers, serialize(body), limits);
}

// The first element of "content" that is a text block with a string "text". Only that one is
// used, even when its text is blank and a later block holds words.
const nlohmann::json* first_text_block(const nlohmann::json& reply) {
  const nlohmann::json* content = json_at(reply, "/content");
  if (!content || !content->is_array()) return nullptr;
  for (const nlohmann::json& element : *content) {
    const nlohmann::json* type = json_at(element, "/type");
    const nlohmann::json* text = json_at(element, "/text");
    if (type && type->is_string() && type->get_ref<const std::string&>() == "text" && text &&
        text->is_string()) {
      return text;
    }
  }
  return nullptr;
}

Result<std::string> polish_with_chat_completions(const PolishSettings& settings,
                                                 std::string_view api_key, std::string_view text,
                                                 const HttpLimits& limits) {
  const nlohmann::json body = {
      {"messages",
       nlohmann::json::array({message("system", trim_unicode(settings.systemPrompt)),
                              message("user", text)})},
      {"model", trim_unicode(settings.model)},
  };

  HeaderLines headers;
  headers.add("content-type", "application/json");
  headers.add_bearer_authorization(api_key);

  auto reply =
      post_json(settings, chat_completions_endpoint(settings.baseUrl), headers, body, limits);
  if (!reply) return std::move(reply).take_error();
  return answer_text(json_at(reply.value(), "/choices/0/message/content"));
}

}  // namespace

Result<std::string> read_polish_reply(std::string_view protocol, long status,
                                      std::string_view body) {
  auto reply = reply_json(status, body);
  if (!reply) return std::move(reply).take_error();
  if (protocol == kMessagesProtocol) return answer_text(first_text_block(reply.value()));
  return answer_text(json_at(reply.value(), "/choices/0/message/content"));
}

Result<std::string> polish_with_anthropic(const PolishSettings& settings,
                                          std::string_view api_key, std::string_view text,
                                          const HttpLimits& limits) {
  const nlohmann::json body = {
      {"max_tokens", kMessagesMaxTokens},
      {"messages", nlohmann::json::array({message("user", text)})},
      {"model", trim_unicode(settings.model)},
      {"system", trim_unicode(settings.systemPrompt)},
  };

  HeaderLines headers;
  headers.add("content-type", "application/json");
  headers.add_key("x-api-key", api_key);
  headers.add("anthropic-version", kAnthropicVersion);

  auto reply =
      post_json(settings, anthropic_messages_endpoint(settings.baseUrl), headers, body, limits);
  if (!reply) return std::move(reply).take_error();
  return answer_text(first_text_block(reply.value()));
}

void connect_ahead_to_provider(const PolishSettings& settings, const HttpLimits& limits) {
  Result<std::string> endpoint = make_error("");
  if (settings.protocol == kChatProtocol) endpoint = chat_completions_endpoint(settings.baseUrl);
  if (settings.protocol == kMessagesProtocol) {
    endpoint = anthropic_messages_endpoint(settings.baseUrl);
  }
  // An address the request would be refused is never contacted, not even for a connection
  // without data.
  if (!endpoint || !check_request_address(settings.providerId, endpoint.value(), false)) return;
  connect_ahead(endpoint.value(), limits);
}

HttpLimits limits_for(const PolishSettings& settings, const HttpLimits& limits) {
  HttpLimits chosen = limits;
  if (settings.timeoutSeconds) chosen.total_timeout = std::chrono::seconds(*settings.timeoutSeconds);
  return chosen;
}

Result<std::string> polish_with_ai(const PolishSettings& settings, std::string_view api_key,
                                   std::string_view text, const HttpLimits& limits) {
  if (settings.protocol == kChatProtocol) {
    return polish_with_chat_completions(settings, api_key, text, limits_for(settings, limits));
  }
  if (settings.protocol == kMessagesProtocol) {
    return polish_with_anthropic(settings, api_key, text, limits_for(settings, limits));
  }
  return make_error("当前模型协议暂不支持。");
}

}  // namespace tessivo
