#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessivo {

// True for the code points that carry the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes Unicode white space from both ends of UTF-8 text. Invalid bytes are kept as they are.
std::string trim_unicode(std::string_view text);

// Number of Unicode scalar values in UTF-8 text; an invalid byte counts as one.
std::size_t count_scalars(std::string_view text);

// The first `limit` scalar values of UTF-8 text, never cut inside a character.
std::string first_scalars(std::string_view text, std::size_t limit);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace tessivo
