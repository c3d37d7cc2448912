#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"
#include "fs/game_dir.h"
#include "platform/platform.h"

namespace qv {

// The class path of a launch: every library of `profile` that applies on
// `platform`, each a plain file below the game directory's libraries folder,
// then the version's client JAR, joined with the platform's separator. A
// library named twice keeps its first place and its last path; libraries the
// profile puts on the module path are left out. Reads the disk, writes nothing.
Result<std::string> collect_classpath(const Json& profile, const GameDir& game_dir, std::string_view version_id,
                                      const Platform& platform);

}  // namespace qv
