#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Where UTF-8 decoding of `bytes` fails, worded as the decoder words it; nothing when valid.
std::optional<std::string> utf8_error_text(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace qv
