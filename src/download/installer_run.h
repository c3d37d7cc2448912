#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "download/installer_profile.h"
#include "fs/game_dir.h"
#include "java/portable_runtime.h"
#include "platform/child_process.h"

namespace qv {

// Each installer output is kept to its last 8 MiB.
inline constexpr std::size_t installer_output_keep = 8'388'608;
inline constexpr std::string_view installer_output_truncated = "[earlier output truncated]\n";

struct InstallerOutput {
  int exit_code = 0;  // -N for a death by signal N
  // The last bytes of each output, behind the truncation marker when earlier ones were dropped.
  std::string stdout_tail;
  std::string stderr_tail;
};

// Runs the installer to its end, both outputs read to their tails; it has no
// time limit, as an installer may take long.
Result<InstallerOutput> run_installer_process(const ChildCommand& command, std::string_view label);

// The install log: both outputs under their headings, invalid UTF-8 replaced.
std::string installer_log_text(const InstallerOutput& output);

// The last three lines of the error output joined with " | ".
std::string last_error_lines(std::string_view stderr_tail);

// What the run needs of the install.
struct InstallerRunContext {
  const GameDir& game_dir;
  EventSink& events;
  std::uint32_t java_major = 0;
  const PortableJavaSetup& java_setup;
};

// Runs the loader's installer against the game directory, unless the patched
// client it makes is already complete; launcher_profiles.json is returned to
// its earlier state and the installer JAR removed whatever happens.
Result<void> run_loader_installer(const InstallerRunContext& context, const PendingInstallerRun& pending);

}  // namespace qv
