#pragma once

#include <expected>
#include <string>

#include "core/event_sink.h"
#include "server/server_registry.h"

namespace qv {

// A server that another launcher process started in the folder (one that
// may be gone by now) and recorded there, when it still runs there (the
// recorded process, with the folder as its working folder): registered
// under `server_id` unless something is registered there already, and
// watched. When it ends, its record is cleared, it is unregistered and
// "server-exit" goes out with the code null, since only the process that
// started it can learn its exit code. Its output went to that process, so no
// "server-log" comes from it here. True when such a server runs; a record
// naming any other process is stale and cleared.
bool adopt_recorded_server(int folder_fd, const std::string& server_id, EventSink& events);

// Asks a server that has no console here to stop: SIGTERM, on which a game
// server runs its orderly shutdown, saving its worlds. "Server is not running"
// when it has ended meanwhile.
std::expected<void, std::string> ask_adopted_server_to_stop(const RunningServer& server);

}  // namespace qv
