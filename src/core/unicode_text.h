#pragma once

#include <string>
#include <string_view>

namespace qv {

// True for the 25 code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The UTF-8 text without White_Space characters at either end.
std::string_view trim_unicode_white_space(std::string_view text);

// A character below U+0020, U+007F, or one of U+0080 to U+009F (C2 80 to C2 9F
// in UTF-8): the control characters no path from outside may hold.
bool has_control_character(std::string_view text);

// A-Z lowered to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace qv
