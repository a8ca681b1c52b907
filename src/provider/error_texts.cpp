/*
 * Turns failures into short texts for the user. A request without a response is worded by
 * format_request_error around the provider's label. An error body goes to compact_api_error, which
 * shortens it.
 */
#include "provider/error_texts.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "provider/json_reply.h"

namespace tessivo {
namespace {

constexpr std::size_t kDetailLimit = 280;
// A provider's own error message is shown whole as long as a person could read it in a status
// line; a hostile or broken server may put megabytes there.
constexpr std::size_t kMessageLimit = 1000;

}  // namespace

std::string provider_label(std::string_view provider_id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kLabels{{
      {"deepseek", "DeepSeek"},
      {"kimi", "Kimi"},
      {"qwen", "千问"},
      {"zhipu", "智谱"},
      {"claude", "Claude"},
      {"gpt", "GPT"},
      {"custom", "自定义"},
  }};
  for (const auto& [id, label] : kLabels) {
    if (id == provider_id) return std::string(label);
  }
  return "模型";
}

std::string format_request_error(std::string_view provider_id, TransportError error) {
  const std::string label = provider_label(provider_id);
  std::string cause = std::move(error.description);
  // Each cause replaces the one before it, so causes {A, B} leave B; with no causes the
  // description stands.
  for (auto& inner : error.causes) cause = std::move(inner);
  // Tested before connect_failed, so an error with both flags set reads as a time-out.
  if (error.timed_out) return "连接 " + label + " 超时。请检查网络后重试。原因：" + cause;
  if (error.connect_failed) return "无法连接 " + label + " 服务。请检查网络或代理设置。原因：" + cause;
  return label + " 请求失败。原因：" + cause;
}

std::string compact_detail(std::string_view text, std::size_t limit) {
  if (count_scalars(text) <= limit) return std::string(text);
  // The mark comes on top of the limit: 1001 characters at limit 1000 give 1000 and the mark.
  return first_scalars(text, limit) + "…";
}

std::string compact_api_error(std::string_view body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    if (const nlohmann::json* message = json_at(parsed, "/error/message");
        message && message->is_string()) {
      return compact_detail(message->get_ref<const std::string&>(), kMessageLimit);
    }
  }
  // Reached when the body is not JSON or has no string at that path; this cut adds no "…".
  return first_scalars(body, kDetailLimit);
}

}  // namespace tessivo
