/*
 * Builds environment lists as NAME=value strings without ever changing this process's environment.
 * The window program's list drops the launcher's own variables, renames the desktop startup id and
 * appends the interpreter-only setting. The child list only drops the launcher's own variables
 * from the live environment.
 */
#include "platform/launcher_environment.h"

#include <algorithm>

extern char** environ;

namespace qv {
namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool is_launcher_own(std::string_view name) {
  return std::ranges::find(kLauncherOwnVariables, name) != kLauncherOwnVariables.end();
}

std::string entry(std::string_view name, std::string_view value) {
  std::string text(name);
  text += '=';
  text += value;
  return text;
}

}  // namespace

std::vector<std::string> window_program_environment(const char* const* started_with) {
  std::vector<std::string> entries;
  for (const char* const* item = started_with; *item; ++item) {
    const std::string_view text = *item;
    const std::string_view name = name_of(text);
    if (name == kDesktopStartupId) {
      // An empty id ("DESKTOP_STARTUP_ID=") is dropped rather than handed over, and so is an entry
      // with no '=', whose name is its whole text.
      if (text.size() > name.size() + 1) entries.push_back(entry(kHandedOverStartupId, text.substr(name.size() + 1)));
    } else if (!is_launcher_own(name)) {
      entries.emplace_back(text);
    }
  }
  entries.push_back(entry(kWebEngineInterpreterOnly, "false"));
  return entries;
}

std::vector<std::string> child_environment() {
  std::vector<std::string> entries;
  for (char** item = environ; *item; ++item)
    if (!is_launcher_own(name_of(*item))) entries.emplace_back(*item);
  return entries;
}

}  // namespace qv
