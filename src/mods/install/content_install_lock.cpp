/*
 * Takes the game's content lock for one install step, sending a stage event in that step's phase
 * when the lock has to wait.
 */
#include "mods/install/content_install_lock.h"

namespace qv {

std::expected<ContentLock, std::string> lock_content_for_install(const ContentOperation& operation,
                                                                 std::string_view phase, const GameDir& game) {
  return lock_game_content(
      game, {.on_wait = [&] { emit_content_install_stage(operation, phase, "Ожидание другого лаунчера"); }});
}

}  // namespace qv
