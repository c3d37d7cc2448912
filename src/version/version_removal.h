#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Deletes the version folder of `id` and the Forge, NeoForge and Fabric folders
// of that game version under `{game_dir}/versions`. Links met on the way are
// removed as links, never entered. Fails with the message the page shows.
std::expected<void, std::string> remove_installed_version(std::string_view game_dir, std::string_view id);

}  // namespace qv
