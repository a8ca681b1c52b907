#include "provider/answer_text.h"

#include "common/text.h"

namespace tessivo {
namespace {

constexpr std::string_view kOpenThinking = "<think>";
constexpr std::string_view kCloseThinking = "</think>";

}  // namespace

std::string_view without_leading_thinking(std::string_view reply) {
  const std::string trimmed = trim_unicode(reply);
  if (!std::string_view(trimmed).starts_with(kOpenThinking)) return reply;
  // The block is found in the reply itself, so that the answer handed back is a view of it.
  const std::size_t open = reply.find(kOpenThinking);
  const std::size_t close = reply.find(kCloseThinking, open + kOpenThinking.size());
  if (close == std::string_view::npos) return {};
  return reply.substr(close + kCloseThinking.size());
}

Result<std::string> answer_text(const nlohmann::json* candidate) {
  if (candidate && candidate->is_string()) {
    // Trimming after the block also removes the white space reasoning models put after it.
    std::string answer =
        trim_unicode(without_leading_thinking(candidate->get_ref<const std::string&>()));
    if (!answer.empty()) return answer;
  }
  return make_error("AI 响应里没有可替换文本。");
}

}  // namespace tessivo
