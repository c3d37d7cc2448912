#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The launcher never changes its own environment: setenv and unsetenv race
// with the getenv of every other thread (GLib, libcurl, the C library), and the
// window program has a second thread before its main function runs (WebKit's
// allocator starts one as the library loads). So the program a player starts,
// still with one thread, settles the window program's environment and hands it
// over whole as the window program takes its place; every child the launcher
// starts is then given its own environment explicitly.

// The page's scripts never get hot, so the web engine runs them in its
// interpreter and never wakes its compilers, whose code and data cost the web
// process several MiB. The web engine's processes inherit this setting.
inline constexpr std::string_view kWebEngineInterpreterOnly = "JSC_useJIT";

// The desktop's startup-notification id belongs to the launcher's window, not
// to the programs it starts. GTK would take it out of the environment with a
// second thread running, so it is handed over under a name of the launcher's own.
inline constexpr std::string_view kDesktopStartupId = "DESKTOP_STARTUP_ID";
inline constexpr std::string_view kHandedOverStartupId = "QUORVANE_STARTUP_ID";

// Variables that only the launcher itself (and its web engine's processes) sees.
inline constexpr std::array<std::string_view, 2> kLauncherOwnVariables = {kWebEngineInterpreterOnly,
                                                                        kHandedOverStartupId};

// The window program's environment, as "NAME=value" entries, made from the one
// the launcher was started with (a null-terminated array like `environ`): the
// launcher's own variables set, the desktop's startup id handed over.
std::vector<std::string> window_program_environment(const char* const* started_with);

// What every child starts with, as "NAME=value" entries: this process's
// environment without the launcher's own variables, so browsers, games,
// servers and installers keep their defaults.
std::vector<std::string> child_environment();

}  // namespace qv
