#include "provider/endpoints.h"

#include <curl/curl.h>

#include <memory>

#include "common/text.h"

namespace tessivo {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Checks that `text` is an absolute URL and returns the parser's own description when it is not.
// curl's parser is used because curl is what later sends to the URL: what it accepts here it can
// address. The scheme is deliberately not restricted here; a scheme the client will not speak
// fails when the request is sent.
Status validate_absolute_url(const std::string& text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return make_error("Base URL 无效：" + std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return make_error("Base URL 无效：" + std::string(curl_url_strerror(rc)));
  return {};
}

constexpr std::string_view kChatSuffix = "/chat/completions";

// The base URL as every endpoint is joined to it: trimmed, without trailing slashes, and
// checked to be an absolute URL.
Result<std::string> checked_base(std::string_view base_url) {
  std::string text = trim_unicode(base_url);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return make_error("Base URL 不能为空。");
  if (auto valid = validate_absolute_url(text); !valid) return std::move(valid).take_error();
  return text;
}

Result<std::string> derive_endpoint(std::string_view base_url, std::string_view suffix) {
  auto text = checked_base(base_url);
  if (!text) return text;
  if (!text.value().ends_with(suffix)) text.value() += suffix;
  return text;
}

}  // namespace

Result<std::string> chat_completions_endpoint(std::string_view base_url) {
  return derive_endpoint(base_url, kChatSuffix);
}

Result<std::string> anthropic_messages_endpoint(std::string_view base_url) {
  return derive_endpoint(base_url, "/messages");
}

Result<std::string> models_endpoint(std::string_view base_url) {
  auto text = checked_base(base_url);
  if (!text) return text;
  // A base URL typed as the whole chat endpoint names the server's base with it.
  std::string base = std::move(text).value();
  if (base.ends_with(kChatSuffix)) base.resize(base.size() - kChatSuffix.size());
  return base + "/models";
}

}  // namespace tessivo
