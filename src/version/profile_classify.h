#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qv {

// The loader names; also the stems of the marker profiles of a version folder.
inline constexpr std::string_view kLoaderNames[] = {"vanilla", "fabric", "forge", "neoforge", "optifine"};

// The loader a parsed version profile launches with, or nothing.
std::optional<std::string_view> classify_version_profile(const Json& profile);

// Whether a folder name is a Forge install of the game version ("forge-1.20.1-…",
// "1.20.1-forge-…"), compared case-insensitively in ASCII.
bool forge_folder_matches(std::string_view folder_name, std::string_view minecraft_version);

// The game version a NeoForge version or folder name belongs to: 20.4.80-beta
// gives 1.20.4, 21.0.167 gives 1.21, 47.1.79 gives 1.20.1, 26.1.0 gives 26.1.
std::optional<std::string> neoforge_to_minecraft_version(std::string_view name);

}  // namespace qv
