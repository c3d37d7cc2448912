#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "fs/path_text.h"

namespace qv {

// Deletes the version folder of `id` and the Forge, NeoForge and Fabric folders
// of that game version under `{game_dir}/versions`; `game_dir` is the page's
// text with white space trimmed from both ends. Links met on the way are removed
// as links, never entered. Fails with the message the page shows.
std::expected<void, std::string> remove_installed_version(const PathText& game_dir, std::string_view id);

}  // namespace qv
