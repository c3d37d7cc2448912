#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// True for the 25 code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The UTF-8 text without White_Space characters at either end.
std::string_view trim_unicode_white_space(std::string_view text);

// A-Z lowered to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// True for a text of one or more of the digits 0-9 and nothing else.
bool is_ascii_digits(std::string_view text);

// True when the text holds a White_Space code point anywhere.
bool contains_unicode_white_space(std::string_view text);

// The pieces between runs of White_Space; never an empty piece.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);

// True when the UTF-8 text holds U+0000 to U+001F or U+007F to U+009F.
bool contains_control_character(std::string_view text);

}  // namespace qv
