/*
 * Looks up an installed Java for the host platform with no preferred choice, answering its path or
 * error text.
 */
#include "commands/command_bodies.h"
#include "java/selection.h"

namespace qv {

CommandResult cmd_find_java(const CommandArgs&, AppContext&) {
  auto path = select_installed_java(std::nullopt, JavaSearch::for_platform(Platform::host()));
  if (!path) return to_command_result(std::unexpected(path.error()));
  return Json(std::move(*path));
}

}  // namespace qv
