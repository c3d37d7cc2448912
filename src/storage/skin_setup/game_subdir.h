#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fs/game_dir.h"
#include "storage/skins/skin_files.h"

namespace qv {

// A folder below the game directory ("a/b/c", or "" for the directory
// itself), created part by part as needed through the game directory's one
// no-follow walk, and held open. Each part must be a plain directory.
std::expected<HeldFolder, std::string> ensure_game_subdir(const GameDir& game, std::string_view relative);

// The same, but nothing, with nothing created or opened, when a part on the way
// is a link: a folder the player shares between game directories, which the
// removal of skin material leaves alone.
std::expected<std::optional<HeldFolder>, std::string> ensure_game_subdir_unless_linked(const GameDir& game,
                                                                                        std::string_view relative);

// Whether "mods" holds the CustomSkinLoader jar: a regular file whose name,
// lower-cased, ends with ".jar" and contains "customskinloader" or
// "custom-skin-loader". A missing "mods" is false; a link in it, or more than
// 10,000 entries before such a jar, is an error.
std::expected<bool, std::string> has_custom_skin_loader(const GameDir& game);

}  // namespace qv
