#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fs/game_dir.h"

namespace qv {

// Before a launch without an offline skin: removes what an earlier offline
// skin set-up left in the game directory, as far as the launcher's ownership
// records show it is its own: the skin pack and its "options.txt" entries,
// the LocalSkin files its list names, and the CustomSkinLoader configuration
// it created (removed) or edited (its backup put back); then the folders this
// leaves empty. The arguments given are checked first, and only checked. A
// linked "resourcepacks", "options.txt", pack folder or CustomSkinLoader
// folder (or a link below it) is left alone: nothing is read or written
// through it.
std::expected<void, std::string> remove_custom_skin(const GameDir& game, std::optional<std::string_view> version_id,
                                                    std::optional<std::string_view> uuid,
                                                    std::optional<std::string_view> name);

}  // namespace qv
