/*
 * Renders the game directory path as UTF-8 text, replacing invalid bytes.
 */
#include "launch/launch_folder.h"

#include "core/utf8.h"

namespace qv {

std::string game_dir_text(const GameDir& game_dir) { return utf8_lossy(game_dir.path().native()); }

}  // namespace qv
