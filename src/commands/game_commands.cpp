/*
 * Answers running-game queries from the shared counter, as a yes/no and as the count.
 */
#include "commands/command_bodies.h"
#include "core/running_games.h"

namespace qv {

CommandResult cmd_is_game_running(const CommandArgs&, AppContext&) { return Json(running_game_count.load() > 0); }

CommandResult cmd_get_running_game_count(const CommandArgs&, AppContext&) { return Json(running_game_count.load()); }

}  // namespace qv
