/*
 * Walks UTF-8 text one code point at a time through decode_at, which moves on by at least one byte
 * even on malformed input, so the trimming, counting and cutting loops end whatever the bytes are.
 * Trimming and cutting copy the original bytes; only sanitize_utf8 rewrites them, through GLib.
 */
#include "common/text.h"

#include <glib.h>

namespace tessivo {
namespace {

// Decodes one UTF-8 sequence starting at `pos`. Returns the code point and advances `pos`;
// an invalid or truncated sequence yields U+FFFD and advances by one byte.
char32_t decode_at(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // Checked before the loop below, so that it never reads past the end of the view.
  if (pos + length > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest code point each length may carry, which refuses overlong forms: C0 80 decodes to
  // 0, below 0x80, and so yields U+FFFD.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return cp;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen_content = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decode_at(text, pos);
    if (!is_unicode_white_space(c)) {
      if (!seen_content) begin = start;
      seen_content = true;
      // Moves past each non-space character, so white space between words stays. An invalid byte
      // decodes to U+FFFD and counts as content.
      end = pos;
    }
  }
  if (!seen_content) return {};
  return std::string(text.substr(begin, end - begin));
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) decode_at(text, pos);
  return count;
}

std::string first_scalars(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) decode_at(text, pos);
  return std::string(text.substr(0, pos));
}

std::string sanitize_utf8(std::string_view bytes) {
  // The length is passed because a view need not end in NUL.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace tessivo
