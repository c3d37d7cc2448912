/*
 * Turns the launch command's arguments into launch options and starts the game, with launcher
 * services bound to the context's event sink. Success answers null.
 */
#include "commands/command_bodies.h"
#include "launch/launch_game.h"

namespace qv {

CommandResult cmd_launch_game(const CommandArgs& args, AppContext& context) {
  // A missing isolateMods counts as false.
  const LaunchOptions options{
      .version_id = args.str("versionId"),
      .game_dir = args.str("gameDir"),
      .account = args.value("account"),
      .ram_mb = args.u32("ramMb"),
      .extra_jvm_args = args.str("extraJvmArgs"),
      .loader = args.opt_str("loader"),
      .server = args.opt_str("server"),
      .isolate_mods = args.opt_bool("isolateMods").value_or(false),
  };
  if (auto launched = launch_game(options, launcher_launch_services(context.events)); !launched) {
    return std::unexpected(launched.error().display());
  }
  return Json(nullptr);
}

}  // namespace qv
