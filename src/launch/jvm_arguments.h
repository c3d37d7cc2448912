#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "fs/game_dir.h"
#include "platform/platform.h"

namespace qv {

// Appends the JVM arguments that `profile` asks for (`arguments.jvm`, rules
// judged for `platform`) with their placeholders filled in. Class path and
// native-folder arguments are dropped, since the launch supplies its own; an
// argument that could take control of the JVM (agents, boot class path,
// memory, error and dump hooks, security settings) fails the launch.
// The element count was bounded when the class path was collected.
Result<void> read_jvm_arguments(const Json& profile, std::vector<std::string>& arguments, std::string_view game_dir,
                                std::string_view version_id, const Platform& platform);

// "-Dlog4j.configurationFile=" with the game's logging configuration file
// under assets/log_configs, when the profile names one; the file must be there.
Result<std::optional<std::string>> logging_argument(const Json& profile, const GameDir& game_dir);

}  // namespace qv
