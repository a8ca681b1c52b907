#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tessivo {

// Parses a reply body without exceptions. On failure the error holds the reader's own
// description of what is wrong and where, without the error text prefix added by callers.
Result<nlohmann::json> parse_json_reply(std::string_view body);

// Looks a value up by JSON Pointer (RFC 6901). Returns null when the pointer is malformed or
// names nothing; never throws.
const nlohmann::json* json_at(const nlohmann::json& root, std::string_view pointer);

}  // namespace tessivo
