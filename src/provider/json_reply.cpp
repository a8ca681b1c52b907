#include "provider/json_reply.h"

#include <charconv>

namespace tessivo {
namespace {

// The library's non-throwing parse discards the reason for a failure; its SAX interface hands
// the error over as a value instead, so this builder keeps the description.
class ReasonKeepingBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  explicit ReasonKeepingBuilder(nlohmann::json& target)
      : json_sax_dom_parser(target, /*allow_exceptions_=*/false) {}

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
    reason_ = ex.what();
    return json_sax_dom_parser::parse_error(position, last_token, ex);
  }

  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The reader prefixes its descriptions with an internal tag such as
// "[json.exception.parse_error.101] "; the user gains nothing from it.
std::string without_exception_tag(std::string text) {
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// Decodes one reference token: "~1" stands for "/" and "~0" for "~"; any other "~" is malformed.
bool unescape_token(std::string_view raw, std::string& token) {
  token.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      token += raw[i];
      continue;
    }
    if (i + 1 >= raw.size()) return false;
    if (raw[i + 1] == '0') {
      token += '~';
    } else if (raw[i + 1] == '1') {
      token += '/';
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

// An array index is "0" or digits without a leading zero.
bool parse_index(std::string_view token, std::size_t& index) {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return false;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  return ec == std::errc() && end == token.data() + token.size();
}

}  // namespace

Result<nlohmann::json> parse_json_reply(std::string_view body) {
  nlohmann::json value;
  ReasonKeepingBuilder builder(value);
  const bool ok = nlohmann::json::sax_parse(body, &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true);
  if (!ok || builder.is_errored()) {
    std::string reason = without_exception_tag(builder.reason());
    if (reason.empty()) reason = "invalid JSON";
    return make_error(std::move(reason));
  }
  return value;
}

const nlohmann::json* json_at(const nlohmann::json& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const nlohmann::json* node = &root;
  std::string token;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = pointer.find('/', start);
    const std::string_view raw =
        pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!unescape_token(raw, token)) return nullptr;
    if (node->is_object()) {
      const auto found = node->find(token);
      if (found == node->end()) return nullptr;
      node = &*found;
    } else if (node->is_array()) {
      std::size_t index = 0;
      if (!parse_index(token, index) || index >= node->size()) return nullptr;
      node = &(*node)[index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return node;
    start = slash + 1;
  }
}

}  // namespace tessivo
