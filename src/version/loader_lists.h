#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qv {

// Forge versions of a game version from the promotions document: the latest,
// then the recommended one; without either, every "{version}-" promotion in
// ascending key order. A document of another shape gives an empty list.
std::vector<std::string> parse_forge_promotions(const Json& document, std::string_view minecraft_version);

// The NeoForge version prefix of a game version: 1.20.1 gives "47.1.",
// 1.21.1 gives "21.1.", 1.21 gives "21.0.", anything else itself and ".".
std::string neoforge_version_prefix(std::string_view minecraft_version);

// The string elements that start with the prefix, in their order.
std::vector<std::string> filter_versions_by_prefix(const Json& elements, std::string_view prefix);

// The NeoForge answer: the matching versions of the list document, newest (last) first.
std::vector<std::string> neoforge_versions_for(const Json& document, std::string_view minecraft_version);

}  // namespace qv
