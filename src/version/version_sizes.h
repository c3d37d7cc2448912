#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/json.h"
#include "fs/path_text.h"

namespace qv {

// Folders nested deeper than this below the measured folder are not counted.
inline constexpr unsigned kMaxSizeDepth = 64;

// Bytes of the files below `folder` (followed when it is itself a link); links
// inside count 0 and are not entered, and neither do the hidden siblings that
// writes in progress (or killed) leave beside their targets. Sums saturate.
// Never fails: what cannot be read counts 0.
std::uint64_t directory_size(const std::filesystem::path& folder, unsigned depth = 0);

// The game version a versions-folder entry's size is credited to.
std::string size_key_for_folder(std::string_view name);

// Bytes per game version under `{game_dir}/versions`; never fails.
std::map<std::string, std::uint64_t> compute_installed_version_sizes(const PathText& game_dir);

Json installed_version_sizes_to_json(const std::map<std::string, std::uint64_t>& sizes);

}  // namespace qv
