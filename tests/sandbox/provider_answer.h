#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessivo::sandbox {

// One HTTP answer of the loopback provider.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// A JSON error answer in the shape providers use: {"error":{"type":…,"message":…}}.
Answer error_answer(int status, std::string_view type, std::string message);

// The answer a real provider would give: the rewrite of the last user message for POST
// …/chat/completions and POST …/messages, a JSON 400 for a body those endpoints cannot read,
// and a JSON 404 for everything else.
Answer default_answer(std::string_view method, std::string_view path, std::string_view body);

// What a test asked for in reply.json.
struct ReplyControl {
  bool has_status = false;
  int status = 200;
  bool has_body = false;
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;
  bool keep = false;
};

// Reads reply.json. Every key is optional; a key of the wrong type is an error, so that a typo in
// a test shows up as a failed request instead of a silently ignored instruction.
Result<ReplyControl> parse_reply_control(std::string_view text);

// The answer once the control has been applied to the default one: with "body", that status
// (default 200), body and content type; with "status" alone, that status and an empty body;
// with neither, the default answer.
Answer controlled_answer(const ReplyControl& control, Answer default_one);

}  // namespace tessivo::sandbox
