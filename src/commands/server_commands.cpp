/*
 * Connects the page's dedicated-server commands to the server module, passing on the game
 * directory and server id that the page sends. Operations without a value answer null or their
 * error text, and queries answer their JSON value or error text unchanged. Importing lets the user
 * pick the server JAR through a file dialog. Starting supplies the event sink and a callback that
 * provides a portable Java of a required major for the host platform.
 */
#include <string>

#include "commands/command_bodies.h"
#include "java/portable_runtime.h"
#include "platform/platform.h"
#include "server/server_install.h"
#include "server/server_process.h"
#include "server/server_status.h"
#include "server/server_versions.h"

namespace qv {
namespace {

// A body's plain result as a command answer.
CommandResult null_or_error(const std::expected<void, std::string>& result) {
  // The error text goes to the page exactly as the operation wrote it.
  if (!result) return std::unexpected(result.error());
  return Json(nullptr);
}

}  // namespace

CommandResult cmd_server_status(const CommandArgs& args, AppContext& context) {
  // Status is the only query here that also receives the event sink.
  auto status = server_status(args.str("gameDir"), args.str("serverId"), context.events);
  if (!status) return std::unexpected(std::move(status.error()));
  return server_status_json(*status);
}

CommandResult cmd_server_accept_eula(const CommandArgs& args, AppContext&) {
  return null_or_error(server_accept_eula(args.str("gameDir"), args.str("serverId")));
}

CommandResult cmd_server_open_folder(const CommandArgs& args, AppContext& context) {
  return null_or_error(server_open_folder(args.str("gameDir"), args.str("serverId"), context.opener));
}

CommandResult cmd_server_versions(const CommandArgs& args, AppContext&) {
  auto versions = server_versions(args.str("platform"));
  if (!versions) return std::unexpected(std::move(versions.error()));
  return Json(std::move(*versions));
}

CommandResult cmd_server_install(const CommandArgs& args, AppContext&) {
  return null_or_error(server_install(args.str("gameDir"), args.str("serverId")));
}

CommandResult cmd_server_import(const CommandArgs& args, AppContext& context) {
  // The dialog has an empty title and offers only *.jar files. It is passed as a callback, so it
  // appears only if server_import calls it.
  auto pick = [&context] { return context.dialogs.open_file("", FileFilter{"Server JAR", {"*.jar"}}); };
  auto imported = server_import(args.str("gameDir"), args.str("serverId"), pick);
  if (!imported) return std::unexpected(std::move(imported.error()));
  return Json(*imported);
}

CommandResult cmd_server_start(const CommandArgs& args, AppContext& context) {
  const ServerStartServices services{
      .events = context.events,
      .provide_java =
          [&context](const std::filesystem::path& game_dir, std::uint32_t major) {
            return ensure_portable_java(context.events, game_dir, major,
                                        PortableJavaSetup::for_platform(Platform::host()));
          },
  };
  // ramMb is read as an unsigned 32-bit value and handed to the start as is.
  return null_or_error(server_start(args.str("gameDir"), args.str("serverId"), args.u32("ramMb"), services));
}

CommandResult cmd_server_stop(const CommandArgs& args, AppContext&) {
  return null_or_error(server_stop(args.str("serverId")));
}

}  // namespace qv
