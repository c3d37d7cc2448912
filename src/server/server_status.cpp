/*
 * Answers the page's server folder requests: status, accepting the EULA and showing the folder.
 * Each one resolves the folder with server_dir, passing true so that a missing folder is created,
 * and then reads files through the folder's descriptor. Status and acceptance both look for the
 * server jar first; any failure to inspect a file is passed back as its error text instead of a
 * status.
 */
#include "server/server_status.h"

#include "server/adopted_server.h"
#include "server/eula.h"
#include "server/server_folder.h"
#include "server/server_registry.h"

namespace qv {

Json server_status_json(const ServerStatus& status) {
  return Json{{"installed", status.installed}, {"eulaAccepted", status.eula_accepted}, {"running", status.running}};
}

std::expected<ServerStatus, std::string> server_status(std::string_view game_dir, std::string_view server_id,
                                                       EventSink& events) {
  auto folder = server_dir(game_dir, server_id, true);
  if (!folder) return std::unexpected(folder.error());
  auto installed = inspect_server_file(folder->fd.get(), server_jar_name());
  if (!installed) return std::unexpected(installed.error());
  auto accepted = eula_accepted(folder->fd.get());
  if (!accepted) return std::unexpected(accepted.error());
  // The registry is asked first, and only when this launcher has nothing registered under the
  // identifier is the folder's record read; that read may adopt a server started by another
  // launcher process, which then counts as running.
  const bool running =
      server_registered(server_id) || adopt_recorded_server(folder->fd.get(), std::string(server_id), events);
  return ServerStatus{*installed, *accepted, running};
}

std::expected<void, std::string> server_accept_eula(std::string_view game_dir, std::string_view server_id) {
  auto folder = server_dir(game_dir, server_id, true);
  if (!folder) return std::unexpected(folder.error());
  auto installed = inspect_server_file(folder->fd.get(), server_jar_name());
  if (!installed) return std::unexpected(installed.error());
  // Acceptance is refused until the jar exists, so eula.txt is only ever written into an installed
  // server's folder.
  if (!*installed) return std::unexpected(std::string("Install the server first"));
  return accept_eula(folder->fd.get());
}

std::expected<void, std::string> server_open_folder(std::string_view game_dir, std::string_view server_id,
                                                    Opener& opener) {
  auto folder = server_dir(game_dir, server_id, true);
  if (!folder) return std::unexpected(folder.error());
  return opener.open_uri(file_uri(folder->path));
}

}  // namespace qv
