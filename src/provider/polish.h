#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "provider/http_limits.h"
#include "storage/polish_settings.h"

namespace tessivo {

// The limits of one call: `limits`, with the total time-out replaced by the settings' own answer
// time-out when they carry one.
HttpLimits limits_for(const PolishSettings& settings, const HttpLimits& limits = {});

// Sends `text` to the provider named by `settings` and returns the trimmed rewrite, or a finished
// error text. Blocks the calling thread for the whole request; never call it on the main thread.
// An empty `api_key` sends no authentication header. The address rule of the provider
// (check_request_address) is applied before anything is sent.
Result<std::string> polish_with_ai(const PolishSettings& settings, std::string_view api_key,
                                   std::string_view text, const HttpLimits& limits = {});

// Turns a complete response into the trimmed rewrite or a finished error text: the status, the
// body as JSON, then the protocol's candidate text ("anthropic-messages" or, for any other
// value, "openai-chat").
Result<std::string> read_polish_reply(std::string_view protocol, long status,
                                      std::string_view body);

// Opens the connection to the provider named by `settings` ahead of a polish_with_ai call, while
// the text is still being gathered; see connect_ahead. Never blocks and sends nothing.
void connect_ahead_to_provider(const PolishSettings& settings, const HttpLimits& limits = {});

// The messages-protocol branch of polish_with_ai. It does not look at `settings.protocol`;
// callers other than polish_with_ai have no reason to use it.
Result<std::string> polish_with_anthropic(const PolishSettings& settings,
                                          std::string_view api_key, std::string_view text,
                                          const HttpLimits& limits = {});

}  // namespace tessivo
