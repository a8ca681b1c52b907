/*
 * Works out the loopback provider's answers as plain values, without touching files or sockets.
 * default_answer picks an endpoint by method and path suffix, has rewrite_of extract and prefix
 * the last user message, and wraps the result in the shape of the matching protocol.
 * parse_reply_control and controlled_answer let a test replace that answer. Bad input travels as
 * an error Result and becomes a JSON error answer, so nothing here relies on catching JSON
 * exceptions. The only state kept between calls is the id counter.
 */
#include "provider_answer.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace tessivo::sandbox {
namespace {

using json = nlohmann::ordered_json;

std::atomic<unsigned long> answer_counter{0};

// Both protocols draw on one counter that starts at 1, so a chat reply may get
// "chatcmpl-sandbox-1" and the next messages reply "msg_sandbox_2".
std::string next_id(std::string_view prefix) {
  return std::string(prefix) + std::to_string(++answer_counter);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first: the unsigned subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A member's text, or "" when it is missing or not a string; the JSON library's own accessor
// would throw on a member of another type.
std::string string_member(const json& object, const char* key) {
  // Also covers a discarded parse result and list entries that are not objects, so callers can
  // pass them unchecked.
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The text of a message's "content": a plain string, or the text blocks of a list of parts as
// the messages protocol allows.
Result<std::string> content_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return make_error("message content is neither a string nor a list");
  std::string text;
  for (const auto& part : content) {
    // Parts of other types are skipped and texts are joined with no separator: "a" and "b" give
    // "ab", and an empty list gives "".
    if (string_member(part, "type") == "text") text += string_member(part, "text");
  }
  return text;
}

Result<std::string> rewrite_of(std::string_view body) {
  // With exceptions off, malformed JSON comes back as a discarded value, which the next check
  // turns into an error.
  const json request = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) {
    return make_error("the request body is not a JSON object");
  }
  const auto messages = request.find("messages");
  if (messages == request.end() || !messages->is_array()) {
    return make_error("the request has no \"messages\" list");
  }
  // Walks backwards so that the latest user message wins: for user A, assistant B, user C the
  // rewrite is made from C.
  for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
    if (string_member(*it, "role") != "user") continue;
    // Needed before the lookup below, because operator[] on a const JSON object requires the key
    // to exist.
    if (!it->contains("content")) return make_error("the last user message has no content");
    auto text = content_text((*it)["content"]);
    if (!text) return text;
    return "Polished: " + trim_unicode(text.value());
  }
  return make_error("the request has no user message");
}

// Parses the body a second time; a missing, empty or non-string model falls back to the fixed
// name.
std::string model_of(std::string_view body) {
  std::string model = string_member(json::parse(body, nullptr, false), "model");
  return model.empty() ? "sandbox-model" : model;
}

}  // namespace

Answer error_answer(int status, std::string_view type, std::string message) {
  json body = {{"error", {{"type", type}, {"message", std::move(message)}}}};
  // The message can carry request text such as the path. Invalid UTF-8 there would make a strict
  // dump throw, so the bad bytes are replaced.
  return Answer{status, body.dump(-1, ' ', false, json::error_handler_t::replace)};
}

Answer default_answer(std::string_view method, std::string_view path, std::string_view body) {
  if (method == "GET" && ends_with(path, "/models")) {
    // The list a chat-completions server gives of the models it serves.
    const json list = {{"object", "list"},
                       {"data", json::array({{{"id", "sandbox-small"}, {"object", "model"}, {"owned_by", "sandbox"}},
                                             {{"id", "sandbox-large"}, {"object", "model"}, {"owned_by", "sandbox"}}})}};
    return Answer{200, list.dump()};
  }
  // Only the suffix counts, so any base path works, for example "/v1/messages" or "/x/messages".
  const bool chat = ends_with(path, "/chat/completions");
  const bool messages = ends_with(path, "/messages");
  if (method != "POST" || (!chat && !messages)) {
    return error_answer(404, "not_found",
                        "no such endpoint: " + std::string(method) + " " + std::string(path));
  }
  auto rewrite = rewrite_of(body);
  if (!rewrite) return error_answer(400, "invalid_request_error", rewrite.error());

  json reply;
  if (chat) {
    reply = {{"id", next_id("chatcmpl-sandbox-")},
             {"object", "chat.completion"},
             {"choices",
              json::array({{{"index", 0},
                            {"message", {{"role", "assistant"}, {"content", rewrite.value()}}},
                            {"finish_reason", "stop"}}})}};
  } else {
    reply = {{"id", next_id("msg_sandbox_")},
             {"type", "message"},
             {"role", "assistant"},
             {"content", json::array({{{"type", "text"}, {"text", rewrite.value()}}})},
             {"model", model_of(body)},
             {"stop_reason", "end_turn"},
             {"stop_sequence", nullptr},
             {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}};
  }
  return Answer{200, reply.dump(-1, ' ', false, json::error_handler_t::replace)};
}

Result<ReplyControl> parse_reply_control(std::string_view text) {
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return make_error("reply.json is not a JSON object");
  }
  ReplyControl control;
  for (const auto& [key, value] : doc.items()) {
    // Each branch tests key, type and range together, so a known key with a bad value, such as a
    // status of 99, falls through to the error at the end. The range is checked on a long before
    // narrowing to int.
    if (key == "status" && value.is_number_integer() && value.get<long>() >= 100 &&
        value.get<long>() <= 599) {
      control.has_status = true;
      control.status = value.get<int>();
    } else if (key == "body" && value.is_string()) {
      // The flag tells an empty body that was asked for from no body at all.
      control.has_body = true;
      control.body = value.get<std::string>();
    } else if (key == "content_type" && value.is_string()) {
      control.content_type = value.get<std::string>();
    } else if (key == "delay_ms" && value.is_number_integer() && value.get<long>() >= 0 &&
               value.get<long>() <= 3'600'000) {
      control.delay_ms = value.get<int>();
    } else if (key == "keep" && value.is_boolean()) {
      control.keep = value.get<bool>();
    } else {
      return make_error("reply.json: unknown key or value of the wrong type: \"" + key + "\"");
    }
  }
  return control;
}

Answer controlled_answer(const ReplyControl& control, Answer default_one) {
  if (control.has_body) {
    return Answer{control.has_status ? control.status : 200, control.body, control.content_type};
  }
  if (control.has_status) return Answer{control.status, "", control.content_type};
  // Reached also when only content_type, delay_ms or keep was given; content_type then has no
  // effect.
  return default_one;
}

}  // namespace tessivo::sandbox
