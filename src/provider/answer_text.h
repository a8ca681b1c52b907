#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tessivo {

// The text reasoning models put before their answer: a "<think>" block that opens the reply
// (after any white space) up to its "</think>", with the white space that follows it. Returns
// the rest of `reply`, which is empty when the reply is nothing but thinking, including a
// block the model never closed (its answer was cut off while it was still thinking). A reply
// that does not open with the block is returned whole: "<think>" later in the text is the
// user's own.
std::string_view without_leading_thinking(std::string_view reply);

// The answer text of a reply's candidate value: a string, its leading thinking removed and the
// rest trimmed, or "AI 响应里没有可替换文本。" when there is no candidate, it is not a string,
// or nothing but thinking and white space is left.
Result<std::string> answer_text(const nlohmann::json* candidate);

}  // namespace tessivo
