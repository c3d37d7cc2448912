#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "storage/skins/skin_files.h"

namespace qv {

// Takes the skin pack's entries ("file/QuorvaneSkin" and "QuorvaneSkin") out
// of the "resourcePacks:" and "incompatibleResourcePacks:" lines of the game's
// "options.txt" and, given an entry, puts it first among the enabled packs
// (adding the line when there is none, creating the file when it is missing).
// Every other line stays as it is, and the file keeps its own line ends (those
// of its first line; LF, the game's own on this system, for a new file). A
// list that is not a JSON array of strings stops it before anything is written.
// Without an entry a linked "options.txt" (the player's, shared with other game
// directories) is left alone; with one it is refused, as it would be written.
std::expected<void, std::string> update_options_resource_packs(const HeldFolder& game_root,
                                                               std::optional<std::string_view> entry);

}  // namespace qv
