#pragma once

#include <string>
#include <string_view>

namespace qv {

// Full Unicode lower-casing (ICU, root locale), so that a sign such as KELVIN
// (U+212A) reads as 'k'. Invalid UTF-8 becomes U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace qv
