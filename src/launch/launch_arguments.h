#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "fs/game_dir.h"
#include "launch/launch_folder.h"
#include "platform/platform.h"

namespace qv {

// The authlib-injector agent of an Ely.by launch.
struct AgentJar {
  std::string_view path = {};
  std::string_view api_root = {};
};

// What one launch's command line is built from, besides the profile and folders.
struct LaunchArgumentInputs {
  std::string_view version_id = {};
  std::uint32_t java_major = 0;
  std::uint32_t ram_mb = 0;
  // "microsoft", "elyby" or "offline".
  std::string_view account_type = {};
  std::string_view username = {};
  std::string_view uuid = {};
  std::string_view access_token = {};
  // Ely.by accounts only.
  std::optional<AgentJar> agent = {};
  // The player's extra JVM flags as typed.
  std::string_view extra_jvm_args = {};
  // From collect_classpath.
  std::string_view classpath = {};
  // Already checked as a Java class name.
  std::string_view main_class = {};
  std::optional<std::string_view> server = {};
};

// Every argument after the Java executable, in the launch's order: heap,
// account flags, agent, native and temporary folders (`natives` and `temp` in
// the launch folder), the player's flags that pass the filter, the version's
// JVM arguments, the logging configuration, the class path (long ones as a
// file in the launch folder), the main class and the game arguments. An agent
// path holding "=" is named relative to the game directory (the game's working
// folder), since Java ends the path at the first "="; one that cannot be is a
// Launch error.
Result<std::vector<std::string>> build_launch_arguments(const Json& profile, const GameDir& game_dir,
                                                        const HeldFolder& launch_folder,
                                                        const LaunchArgumentInputs& inputs, const Platform& platform);

}  // namespace qv
