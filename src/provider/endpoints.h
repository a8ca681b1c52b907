#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo {

// The chat-completions endpoint for a base URL: the trimmed URL without trailing slashes, with
// "/chat/completions" appended unless it already ends so. The URL is parsed only to validate it,
// so its spelling (letter case, port, query) is kept exactly as typed.
Result<std::string> chat_completions_endpoint(std::string_view base_url);

// The same for the messages protocol, with the suffix "/messages".
Result<std::string> anthropic_messages_endpoint(std::string_view base_url);

}  // namespace tessivo
