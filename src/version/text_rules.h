#pragma once

#include <string>
#include <string_view>

namespace qv {

// The text without Unicode White_Space characters at either end (UTF-8).
std::string_view trim_white_space(std::string_view text);

// A-Z lowered to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// A file name as text: every byte sequence that is not UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace qv
