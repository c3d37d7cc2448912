#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/json.h"
#include "platform/opener.h"

namespace qv {

// The answer of server_status.
struct ServerStatus {
  bool installed = false;
  bool eula_accepted = false;
  bool running = false;
};

// {"installed", "eulaAccepted", "running"}, as the page reads it.
Json server_status_json(const ServerStatus& status);

// Creates the server folder when missing, then reports what it holds and
// whether the server runs: registered here, or recorded in its folder by
// another launcher process and still running (then adopted, see
// adopted_server.h, so that `events` hears of its end).
std::expected<ServerStatus, std::string> server_status(std::string_view game_dir, std::string_view server_id,
                                                       EventSink& events);

// Accepts the EULA of an installed server by writing eula.txt.
std::expected<void, std::string> server_accept_eula(std::string_view game_dir, std::string_view server_id);

// Shows the server folder, created when missing, in the file manager.
std::expected<void, std::string> server_open_folder(std::string_view game_dir, std::string_view server_id,
                                                    Opener& opener);

}  // namespace qv
