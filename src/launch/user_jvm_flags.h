#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The flag as typed when it may reach the JVM, else nothing. Only garbage
// collector and compiler tuning, a few harmless system properties, module
// opening and assertions pass, compared without regard to ASCII case.
std::optional<std::string_view> filter_user_jvm_flag(std::string_view flag);

// The player's flags, cut at runs of white space, that pass the filter, in
// the order typed. Quotes have no meaning; a dropped flag leaves no trace.
std::vector<std::string> filter_user_jvm_flags(std::string_view text);

}  // namespace qv
