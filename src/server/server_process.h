#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/event_sink.h"

namespace qv {

// The most memory, in MiB, a server may be given on a machine with this much
// physical memory: the total less 512 MiB, at least 1024 and at most 262144;
// 7680 when the total is unknown.
std::uint64_t server_memory_bound_mb(std::optional<std::uint64_t> total_bytes);

// A Java executable of exactly `major` for the game directory, downloaded
// when needed.
using ProvideJava = std::function<Result<std::string>(const std::filesystem::path& game_dir, std::uint32_t major)>;

struct ServerStartServices {
  // Receives "server-log" and "server-exit"; must outlive every server.
  EventSink& events;
  ProvideJava provide_java;
};

// Starts an installed server whose EULA is accepted, when no other server runs
// or starts: its JVM in the server folder with the console piped, recorded in
// that folder (see server_record.h). A server recorded there by another
// launcher process that still runs in that folder counts as running; a record
// there that is not a regular file is refused before Java is sought. Answers
// once the process and its three tasks (two output readers, one exit waiter)
// run.
std::expected<void, std::string> server_start(std::string_view game_dir, std::string_view server_id,
                                              std::uint32_t ram_mb, const ServerStartServices& services);

// Asks a running server to stop by writing "stop" to its console, or, for one
// that another launcher started (no console here), by SIGTERM, on which it
// shuts down in order too; its exit waiter reports the end.
std::expected<void, std::string> server_stop(std::string_view server_id);

}  // namespace qv
