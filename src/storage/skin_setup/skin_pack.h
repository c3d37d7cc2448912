#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "fs/game_dir.h"
#include "storage/skins/skin_files.h"
#include "storage/skins/skin_rules.h"

namespace qv {

// Route B of the offline skin set-up: the resource pack "QuorvaneSkin" whose
// textures of the nine default player skins, wide or slim, are the custom
// skin, enabled first in "options.txt". A folder of that name that is not the
// launcher's is never written to.
std::expected<void, std::string> install_skin_resource_pack(const GameDir& game, std::string_view version_id,
                                                            std::string_view skin, SkinModel model);

// Whether the pack folder is the launcher's: its marker holds the marker
// text, or its "pack.mcmeta" the launcher's pack description.
std::expected<bool, std::string> is_launcher_owned_pack(const HeldFolder& pack);

// Removes the launcher's skin pack and its entries in "options.txt"; a
// "QuorvaneSkin" folder that is not the launcher's stops it with a refusal.
std::expected<void, std::string> remove_owned_skin_pack(const GameDir& game);

}  // namespace qv
