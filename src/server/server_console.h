#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "fs/unique_fd.h"
#include "server/server_registry.h"

namespace qv {

// Sends every line of one output stream of the server as "server-log"
// {serverId, line}, without its "\n" or "\r\n" end; a last piece without a
// line end is a line too. The stream's end, a read failure or a line that is
// not UTF-8 ends the forwarding. Returns when the stream is done.
void forward_server_log(EventSink& events, const std::string& server_id, UniqueFd stream);

// Writes all of `bytes` to the server's console, one writer at a time. A
// console that takes no bytes for `patience` fails with the I/O error's text
// rather than holding the caller (and every later stop) for ever.
std::expected<void, std::string> write_to_console(RunningServer& server, std::string_view bytes,
                                                  std::chrono::milliseconds patience);

}  // namespace qv
