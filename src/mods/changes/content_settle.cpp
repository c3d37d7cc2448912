#include "mods/changes/content_settle.h"

#include <string>

#include "fs/dir_ops.h"
#include "mods/changes/content_lock.h"

namespace qv {
namespace {

// Whether the game directory's state folder stands there as anything but a
// folder (a file, a link): no journal or lock can be in it then.
bool state_is_no_folder(const GameDir& game) {
  auto root = game.open_root();
  if (!root) return false;
  auto kind = entry_kind_at(root->get(), std::string(kContentStateFolder).c_str());
  return kind && *kind != EntryKind::Missing && *kind != EntryKind::Directory;
}

}  // namespace

std::expected<void, std::string> settle_game_content(std::string_view game_dir) {
  auto game = resolve_game_dir(game_dir, false);
  if (!game || state_is_no_folder(*game)) return {};
  auto lock = lock_game_content(*game);
  if (!lock) return std::unexpected(std::move(lock.error()));
  return {};
}

}  // namespace qv
