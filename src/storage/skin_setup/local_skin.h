#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "fs/game_dir.h"
#include "storage/skin_setup/player_name.h"
#include "storage/skins/skin_rules.h"

namespace qv {

// Route A of the offline skin set-up, for a game directory with the
// CustomSkinLoader mod: the skin and its profile under the user name and the
// uuid in the LocalSkin folder, the list of those files as the launcher's own,
// and the mod's configuration made to list the LocalSkin loader (created with
// a marker, or edited with a backup of the player's original). A file of one
// of those names that the launcher did not write and that holds other bytes
// is never overwritten: the set-up fails before writing anything.
std::expected<void, std::string> install_local_skin(const GameDir& game, const AccountId& uuid, const PlayerName& name,
                                                    std::string_view skin, SkinModel model);

}  // namespace qv
