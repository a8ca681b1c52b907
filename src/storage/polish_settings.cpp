#include "storage/polish_settings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "common/names.h"
#include "common/text.h"

namespace tessivo {
namespace {

using Json = nlohmann::ordered_json;

struct Field {
  const char* key;
  std::string PolishSettings::*member;
};

// The five keys in the order they are written.
constexpr std::array<Field, 5> kFields = {{
    {"providerId", &PolishSettings::providerId},
    {"protocol", &PolishSettings::protocol},
    {"baseUrl", &PolishSettings::baseUrl},
    {"model", &PolishSettings::model},
    {"systemPrompt", &PolishSettings::systemPrompt},
}};

std::optional<std::size_t> field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (key == kFields[i].key) return i;
  }
  return std::nullopt;
}

std::string not_an_object(std::string_view found) {
  return "expected an object with the string keys providerId, protocol, baseUrl, model and "
         "systemPrompt, found " +
         std::string(found);
}

std::string not_a_string(std::string_view key, std::string_view found) {
  return "the value of \"" + std::string(key) + "\" must be a string, found " + std::string(found);
}

// The longest value of each field that a record from the page may have. Within them the file
// written from a record stays below the size the loader reads: a character takes at most six
// bytes there (a control character escaped as \u00XX), and the keys, indentation and time-out
// fit well within a kilobyte.
struct FieldLimit {
  const char* key;
  std::string PolishSettings::*member;
  std::size_t max_chars;
};
constexpr std::array<FieldLimit, 5> kFieldLimits = {{
    {"providerId", &PolishSettings::providerId, limits::kMaxSettingsNameChars},
    {"protocol", &PolishSettings::protocol, limits::kMaxSettingsNameChars},
    {"baseUrl", &PolishSettings::baseUrl, limits::kMaxBaseUrlChars},
    {"model", &PolishSettings::model, limits::kMaxModelIdChars},
    {"systemPrompt", &PolishSettings::systemPrompt, limits::kMaxPromptChars},
}};
constexpr std::size_t kWorstCaseFileBytes = [] {
  std::size_t bytes = 1024;
  for (const FieldLimit& field : kFieldLimits) bytes += 6 * field.max_chars;
  return bytes;
}();
static_assert(kWorstCaseFileBytes <= limits::kMaxSettingsFileBytes,
              "a record within the field limits must always fit the settings file");

constexpr const char* kTimeoutKey = "timeoutSeconds";

std::string bad_timeout() {
  return "the value of \"timeoutSeconds\" must be a whole number from " +
         std::to_string(kMinTimeoutSeconds) + " to " + std::to_string(kMaxTimeoutSeconds);
}

bool timeout_in_range(long long value) {
  return value >= kMinTimeoutSeconds && value <= kMaxTimeoutSeconds;
}

std::string missing_key(std::string_view key) { return "missing key \"" + std::string(key) + "\""; }

// "line L, column C" of the last byte the reader consumed (`consumed` counts bytes, so the last
// one read has index consumed - 1). Columns count characters, as an editor shows them.
std::string position_of(std::string_view text, std::size_t consumed) {
  const std::size_t at = std::min(consumed == 0 ? 0 : consumed - 1, text.size());
  const std::string_view before = text.substr(0, at);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t column = 1 + count_scalars(before.substr(line_start));
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// "[json.exception.type_error.316] invalid UTF-8 ..." without the tag in brackets.
std::string without_tag(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const std::size_t end = what.find("] ");
    if (end != std::string_view::npos) return std::string(what.substr(end + 2));
  }
  return std::string(what);
}

// The reader's own message without its exception tag and position, which we give ourselves:
// "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error ..." becomes
// "syntax error ...".
std::string parse_problem(std::string_view what) {
  static constexpr std::string_view kMarker = "parse error";
  const std::size_t marker = what.find(kMarker);
  if (marker != std::string_view::npos) {
    const std::size_t colon = what.find(": ", marker);
    if (colon != std::string_view::npos) return std::string(what.substr(colon + 2));
  }
  return std::string(what);
}

// A char iterator that records how far the JSON reader has read, so that errors found while
// reading the document's structure can name a line and column too.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* begin, std::size_t* consumed)
      : at_(at), begin_(begin), consumed_(consumed) {}

  reference operator*() const {
    *consumed_ = std::max(*consumed_, static_cast<std::size_t>(at_ - begin_) + 1);
    return *at_;
  }
  CountingIterator& operator++() {
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++at_;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char* begin_;
  std::size_t* consumed_;
};

// Reads the settings straight from the reader's events: the top level must be an object, the
// five known keys must hold strings, anything under other keys is skipped whatever its shape.
class SettingsReader final : public nlohmann::json_sax<Json> {
 public:
  // `with_position`: errors begin with the line and column, for a file a person edits.
  SettingsReader(std::string_view text, const std::size_t& consumed, bool with_position)
      : text_(text), consumed_(consumed), with_position_(with_position) {}

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("boolean"); }
  bool number_integer(number_integer_t value) override {
    if (at_timeout()) return timeout(static_cast<long long>(value));
    return scalar("number");
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (at_timeout()) {
      return timeout(value > static_cast<number_unsigned_t>(kMaxTimeoutSeconds)
                         ? kMaxTimeoutSeconds + 1LL
                         : static_cast<long long>(value));
    }
    return scalar("number");
  }
  bool number_float(number_float_t, const string_t&) override { return scalar("number"); }
  bool binary(binary_t&) override { return scalar("binary"); }

  bool string(string_t& value) override {
    if (depth_ == 1 && current_) {
      settings_.*(kFields[*current_].member) = std::move(value);
      seen_[*current_] = true;
      current_.reset();
      return true;
    }
    return scalar("string");
  }

  bool start_object(std::size_t) override {
    if (!value_allowed("object")) return false;
    ++depth_;
    return true;
  }

  bool key(string_t& key) override {
    if (depth_ == 1) {
      current_ = field_index(key);
      timeout_key_ = key == kTimeoutKey;
    }
    return true;
  }

  bool end_object() override {
    if (depth_ == 1) {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (!seen_[i]) return fail(missing_key(kFields[i].key));
      }
    }
    --depth_;
    return true;
  }

  bool start_array(std::size_t) override {
    if (!value_allowed("array")) return false;
    ++depth_;
    return true;
  }

  bool end_array() override {
    --depth_;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_ = located(position, parse_problem(ex.what()));
    return false;
  }

  PolishSettings take_settings() { return std::move(settings_); }
  const std::string& error() const { return error_; }

 private:
  bool scalar(std::string_view found) {
    if (!value_allowed(found)) return false;
    if (depth_ == 1) {
      current_.reset();
      timeout_key_ = false;
    }
    return true;
  }

  bool at_timeout() const { return depth_ == 1 && timeout_key_; }

  bool timeout(long long value) {
    if (!timeout_in_range(value)) return fail(bad_timeout());
    settings_.timeoutSeconds = static_cast<int>(value);
    timeout_key_ = false;
    return true;
  }

  // A value is wrong at the top level unless it is an object, under a known key unless it is a
  // string, and under "timeoutSeconds" unless it is a whole number (null counts as absent);
  // everywhere else any value is skipped.
  bool value_allowed(std::string_view found) {
    if (depth_ == 0 && found != "object") return fail(not_an_object(found));
    if (depth_ == 1 && current_) return fail(not_a_string(kFields[*current_].key, found));
    if (at_timeout() && found != "null") return fail(bad_timeout());
    return true;
  }

  bool fail(std::string problem) {
    error_ = located(consumed_, std::move(problem));
    return false;
  }

  std::string located(std::size_t consumed, std::string problem) const {
    if (!with_position_) return problem;
    return position_of(text_, consumed) + ": " + problem;
  }

  std::string_view text_;
  const std::size_t& consumed_;
  bool with_position_;
  int depth_ = 0;
  std::optional<std::size_t> current_;
  bool timeout_key_ = false;
  std::array<bool, kFields.size()> seen_{};
  PolishSettings settings_;
  std::string error_;
};

}  // namespace

namespace {

// The one reader of settings, over a text; `with_position` as for SettingsReader.
Result<PolishSettings> read_settings(std::string_view text, bool with_position) {
  std::size_t consumed = 0;
  SettingsReader reader(text, consumed, with_position);
  const CountingIterator first(text.data(), text.data(), &consumed);
  const CountingIterator last(text.data() + text.size(), text.data(), &consumed);
  if (!Json::sax_parse(first, last, &reader)) return make_error(reader.error());
  return reader.take_settings();
}

}  // namespace

Result<PolishSettings> polish_settings_from_json(const Json& value) {
  // An already parsed value goes through the same reader as a file; its positions would be
  // those of a text nobody wrote, so its errors leave them out.
  auto settings = read_settings(value.dump(-1, ' ', false, Json::error_handler_t::replace), false);
  if (!settings) return settings;
  for (const FieldLimit& field : kFieldLimits) {
    if (count_scalars(settings.value().*field.member) > field.max_chars) {
      return make_error("the value of \"" + std::string(field.key) + "\" is longer than " +
                        std::to_string(field.max_chars) + " characters");
    }
  }
  return settings;
}

Json polish_settings_to_json(const PolishSettings& settings) {
  Json object = Json::object();
  for (const Field& field : kFields) object[field.key] = settings.*field.member;
  if (settings.timeoutSeconds) object[kTimeoutKey] = *settings.timeoutSeconds;
  return object;
}

Result<PolishSettings> parse_polish_settings(std::string_view text) {
  return read_settings(text, true);
}

Result<std::string> format_polish_settings(const PolishSettings& settings) {
  // The writer throws only for text that is not valid UTF-8; the failure stays inside this
  // function as an error value.
  try {
    return polish_settings_to_json(settings).dump(2);
  } catch (const Json::exception& e) {
    return make_error(without_tag(e.what()));
  }
}

}  // namespace tessivo
