/*
 * Splits a server identifier at its first hyphen into platform and version, then checks each
 * against fixed rules.
 */
#include "mods/server_id.h"

#include <algorithm>
#include <array>

namespace qv {

std::expected<ServerId, std::string> parse_server_id(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kPlatforms{"paper", "purpur", "spigot", "craftbukkit"};
  const auto invalid = std::unexpected(std::string("Invalid server identifier"));
  // Only the first hyphen splits, so "paper-1.20-x" gives version "1.20-x", which is refused for
  // its hyphen.
  std::size_t hyphen = text.find('-');
  if (hyphen == std::string_view::npos) return invalid;
  // These are views into text, so the result is valid only while text lives.
  ServerId id{text.substr(0, hyphen), text.substr(hyphen + 1)};
  if (std::ranges::find(kPlatforms, id.platform) == kPlatforms.end()) return invalid;
  if (id.version.empty() || id.version.size() > 40) return invalid;
  for (char c : id.version) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    if (!allowed) return invalid;
  }
  return id;
}

bool is_catalogue_platform(std::string_view platform) { return platform == "paper" || platform == "purpur"; }

}  // namespace qv
