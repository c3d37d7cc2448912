/*
 * Installs OptiFine into a game directory, giving the installer callbacks instead of direct
 * dependencies. The callbacks report status and the patching stage as events, look up the Java
 * major a version needs, list installed Java runtimes for the host platform, and fetch a portable
 * runtime of a given major. Success answers true.
 */
#include <string>

#include "commands/command_bodies.h"
#include "download/download_events.h"
#include "java/portable_runtime.h"
#include "java/required_major.h"
#include "java/selection.h"
#include "platform/platform.h"
#include "version/optifine_install.h"

namespace qv {

CommandResult cmd_install_optifine(const CommandArgs& args, AppContext& context) {
  const Platform& platform = Platform::host();
  const OptiFineServices services{
      .status = [&](std::string_view status) { emit_download_status(context.events, status); },
      .patching = [&] { context.events.emit("optifine-stage", Json{{"stage", "patching"}}); },
      .required_java_major = [](std::string_view version_id) { return required_java_major(version_id); },
      .find_java =
          [&](const std::filesystem::path& game_dir, std::uint32_t minimum, std::uint32_t preferred) {
            return list_java_installations(game_dir, minimum, preferred, JavaSearch::for_platform(platform));
          },
      .provide_java =
          [&](const std::filesystem::path& game_dir, std::uint32_t major) {
            return ensure_portable_java(context.events, game_dir, major, PortableJavaSetup::for_platform(platform));
          },
  };
  auto installed = install_optifine(args.str("gameDir"), args.str("versionId"), services,
                                    OptiFineInstallSettings::standard());
  // The installer's error is already text and reaches the page as is, with no kind prefix added.
  if (!installed) return std::unexpected(std::move(installed.error()));
  return Json(true);
}

}  // namespace qv
