#include "commands/command_bodies.h"

namespace qv {

// The shell swallows its own failures (a window that is gone), so each of
// these always answers null.

CommandResult cmd_win_drag(const CommandArgs&, AppContext& context) {
  context.window.start_drag();
  return Json(nullptr);
}

CommandResult cmd_win_minimize(const CommandArgs&, AppContext& context) {
  context.window.minimize();
  return Json(nullptr);
}

CommandResult cmd_win_maximize(const CommandArgs&, AppContext& context) {
  context.window.toggle_maximize();
  return Json(nullptr);
}

CommandResult cmd_win_close(const CommandArgs&, AppContext& context) {
  context.window.close();
  return Json(nullptr);
}

}  // namespace qv
