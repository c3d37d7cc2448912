#pragma once

#include <string_view>

namespace qv {

// A UUID in one of its standard text forms: 32 hexadecimal digits, the
// 8-4-4-4-12 hyphenated form, that form in braces, or "urn:uuid:" and that
// form. Digits in either case.
bool is_uuid_text(std::string_view text);

}  // namespace qv
