#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The link rebuilt from its parsed parts (lower-case host in ASCII form, no
// user info, unsafe characters escaped) when it is an https link on
// Microsoft's domain or one of its sub-domains; none otherwise.
std::optional<std::string> official_microsoft_link(std::string_view text);

}  // namespace qv
