#include "mods/changes/content_settle.h"

#include "mods/changes/content_lock.h"

namespace qv {

std::expected<void, std::string> settle_game_content(std::string_view game_dir) {
  auto game = resolve_game_dir(game_dir, false);
  if (!game) return {};
  auto lock = lock_game_content(*game);
  if (!lock) return std::unexpected(std::move(lock.error()));
  return {};
}

}  // namespace qv
