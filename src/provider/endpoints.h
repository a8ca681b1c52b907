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

// The URL that lists a chat-completions server's models: the base URL, trimmed and without
// trailing slashes, with "/models" appended. A base URL typed as the full chat endpoint (ending
// in "/chat/completions") lists the models of the base it belongs to. Empty and unparsable base
// URLs give the same texts as the endpoint derivation.
Result<std::string> models_endpoint(std::string_view base_url);

}  // namespace tessivo
