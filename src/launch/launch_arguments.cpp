/*
 * Assembles every argument after the Java executable in a fixed order. The flags the launch
 * computes come first, followed by the player's filtered flags, the profile's JVM arguments, the
 * logging argument, the class path, the main class and the game arguments. The first failure from
 * any step is returned and the partial list is dropped. The order matters to Java: options must
 * precede the main class, and everything after it goes to the game.
 */
#include "launch/launch_arguments.h"

#include <algorithm>
#include <fmt/format.h>

#include "launch/classpath_files.h"
#include "launch/game_arguments.h"
#include "launch/jvm_arguments.h"
#include "launch/user_jvm_flags.h"

namespace qv {
namespace {

// The initial heap is this or the requested heap, whichever is smaller. For example, 4096 MB gives
// -Xms512m -Xmx4096m, and 256 MB gives -Xms256m -Xmx256m.
constexpr std::uint32_t kInitialHeapMb = 512;

// The JVM reads "-javaagent:" up to the first "=" as the JAR's path and the rest as the
// agent's argument. The JAR lies in the game directory, which is the game's working
// folder, so a path holding "=" is named relative to that folder instead.
Result<std::string> agent_argument(const AgentJar& agent, std::string_view game) {
  std::string_view jar = agent.path;
  if (jar.find('=') != std::string_view::npos) {
    const std::string game_folder = std::string(game) + "/";
    // Example: with game "/home/a=b", the path "/home/a=b/agent.jar" becomes "agent.jar". A path
    // outside the game folder, or one with "=" below it, still holds "=" and fails.
    if (jar.starts_with(game_folder)) jar.remove_prefix(game_folder.size());
    if (jar.empty() || jar.find('=') != std::string_view::npos)
      return fail(AppError::launch(fmt::format("Java cannot load the authlib-injector agent from {}", agent.path)));
  }
  return fmt::format("-javaagent:{}={}", jar, agent.api_root);
}

}  // namespace

Result<std::vector<std::string>> build_launch_arguments(const Json& profile, const GameDir& game_dir,
                                                        const HeldFolder& launch_folder,
                                                        const LaunchArgumentInputs& inputs, const Platform& platform) {
  const std::string game = game_dir_text(game_dir);
  const std::string natives = fmt::format("{}/natives", launch_folder.path);
  std::vector<std::string> arguments{
      fmt::format("-Xms{}m", std::min(inputs.ram_mb, kInitialHeapMb)),
      fmt::format("-Xmx{}m", inputs.ram_mb),
  };
  if (inputs.account_type == "offline" || inputs.account_type == "elyby") {
    arguments.emplace_back("-Dmojang.chat.require_signature=false");
  }
  if (inputs.agent) {
    auto agent = agent_argument(*inputs.agent, game);
    if (!agent) return fail(std::move(agent.error()));
    arguments.push_back(std::move(*agent));
  }
  arguments.push_back(fmt::format("-Djava.library.path={}", natives));
  arguments.push_back(fmt::format("-Dorg.lwjgl.librarypath={}", natives));
  arguments.push_back(fmt::format("-Dorg.lwjgl.system.SharedLibraryExtractPath={}", natives));
  arguments.push_back(fmt::format("-Djava.io.tmpdir={}/temp", launch_folder.path));
  arguments.emplace_back("-Dfile.encoding=UTF-8");
  // The player's flags come before the profile's. The profile's pass through read_jvm_arguments,
  // which appends to this same vector.
  std::ranges::move(filter_user_jvm_flags(inputs.extra_jvm_args), std::back_inserter(arguments));

  if (auto read = read_jvm_arguments(profile, arguments, game, inputs.version_id, platform); !read) {
    return fail(std::move(read.error()));
  }
  auto logging = logging_argument(profile, game_dir);
  if (!logging) return fail(std::move(logging.error()));
  if (*logging) arguments.push_back(std::move(**logging));

  auto classpath = classpath_arguments(inputs.classpath, inputs.java_major, launch_folder, platform);
  if (!classpath) return fail(std::move(classpath.error()));
  std::ranges::move(*classpath, std::back_inserter(arguments));
  arguments.emplace_back(inputs.main_class);

  // These are views of strings that outlive this call, and build_game_arguments returns owned
  // strings.
  const GameArgumentInputs game_inputs{
      .username = inputs.username,
      .uuid = inputs.uuid,
      .access_token = inputs.access_token,
      .account_type = inputs.account_type,
      .game_dir = game,
      .version_id = inputs.version_id,
      .server = inputs.server,
  };
  auto game_arguments = build_game_arguments(profile, game_inputs, platform);
  if (!game_arguments) return fail(std::move(game_arguments.error()));
  std::ranges::move(*game_arguments, std::back_inserter(arguments));
  return arguments;
}

}  // namespace qv
