#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Links the launcher hands to the browser, rebuilt from their parsed parts
// (lower-case host in ASCII form, no user info, unsafe characters escaped), so
// the browser reads the same parts that were checked.

// An https link on Microsoft's domain or one of its sub-domains; none otherwise.
std::optional<std::string> official_microsoft_link(std::string_view text);

// An https link on the Ely.by account service's host itself; none otherwise.
std::optional<std::string> official_elyby_link(std::string_view text);

// The game's EULA page at its official address (https, that host exactly,
// that path, nothing after it); none otherwise.
std::optional<std::string> official_eula_link(std::string_view text);

}  // namespace qv
