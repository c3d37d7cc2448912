/*
 * Gathers the download command's arguments into an install request and runs the installation,
 * reporting progress through the context's event sink. Success answers null; failure answers the
 * error's display text.
 */
#include "commands/command_bodies.h"
#include "download/install_version.h"

namespace qv {

CommandResult cmd_download_version(const CommandArgs& args, AppContext& context) {
  const InstallRequest request{
      .version_id = args.str("versionId"),
      .version_url = args.str("versionUrl"),
      .game_dir = args.str("gameDir"),
      .fabric_loader = args.opt_str("fabricLoader"),
      .forge_version = args.opt_str("forgeVersion"),
      .neoforge_version = args.opt_str("neoforgeVersion"),
  };
  if (auto installed = install_version(request, context.events); !installed) {
    return std::unexpected(installed.error().display());
  }
  return Json(nullptr);
}

}  // namespace qv
