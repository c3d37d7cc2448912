#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// A server's identifier split into its platform and game version, both views
// into the identifier text.
struct ServerId {
  std::string_view platform;
  std::string_view version;
};

// "paper", "purpur", "spigot" or "craftbukkit", a hyphen, then 1 to 40 ASCII
// letters, digits and dots; anything else is "Invalid server identifier".
std::expected<ServerId, std::string> parse_server_id(std::string_view text);

// Paper and Purpur are downloaded from their official catalogues; Spigot and
// CraftBukkit have no download and are only imported from a JAR the player built.
bool is_catalogue_platform(std::string_view platform);

}  // namespace qv
