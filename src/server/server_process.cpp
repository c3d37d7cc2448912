#include "server/server_process.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <thread>

#include "java/required_major.h"
#include "mods/server_id.h"
#include "platform/child_process.h"
#include "platform/process_mark.h"
#include "platform/system_memory.h"
#include "server/adopted_server.h"
#include "server/eula.h"
#include "server/server_console.h"
#include "server/server_folder.h"
#include "server/server_record.h"
#include "server/server_registry.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kLeastRamMb = 1024;
constexpr std::uint64_t kMostRamMb = 262144;
constexpr std::uint64_t kReservedRamMb = 512;
constexpr std::uint64_t kUnknownBoundMb = 7680;
// How long a stop waits for a console that takes no input.
constexpr auto kConsolePatience = 5s;

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

constexpr std::string_view kAlreadyRunning = "A server is already running";

// Refuses a start while a server recorded in the folder runs, or while its
// record is no regular file, which the new server's record could not replace:
// refused before anything starts, rather than a server ended at once.
std::expected<void, std::string> check_no_recorded_server(const ServerFolder& folder, const std::string& server_id,
                                                          EventSink& events) {
  if (auto record = check_server_record_is_file(folder.fd.get(), folder.path); !record) return record;
  if (adopt_recorded_server(folder.fd.get(), server_id, events)) return failure(kAlreadyRunning);
  return {};
}

ChildCommand server_command(const std::string& java, std::uint32_t ram_mb, const std::filesystem::path& folder) {
  return ChildCommand{
      .program = java,
      .args = {"-Xms1024M", fmt::format("-Xmx{}M", ram_mb), "-jar", "server.jar", "nogui"},
      .working_dir = folder.string(),
      .pipe_stdin = true,
  };
}

void wait_server_exit(EventSink& events, std::string server_id, pid_t pid, ProcessMark process, UniqueFd folder,
                      std::shared_ptr<RunningServer> server) {
  const Result<int> code = wait_child(pid);
  clear_server_record(folder.get(), process);
  // Unregistered first, so a status asked on the event already answers not running.
  unregister_server(server_id, server.get());
  server.reset();
  events.emit("server-exit", Json{{"serverId", server_id}, {"code", code ? Json(*code) : Json(nullptr)}});
}

}  // namespace

std::uint64_t server_memory_bound_mb(std::optional<std::uint64_t> total_bytes) {
  if (!total_bytes) return kUnknownBoundMb;
  const std::uint64_t total_mb = *total_bytes / (1024 * 1024);
  const std::uint64_t usable = total_mb > kReservedRamMb ? total_mb - kReservedRamMb : 0;
  return std::clamp(usable, kLeastRamMb, kMostRamMb);
}

std::expected<void, std::string> server_start(std::string_view game_dir, std::string_view server_id,
                                              std::uint32_t ram_mb, const ServerStartServices& services) {
  auto claim = ServerStartClaim::take();
  if (!claim) return failure("A server is already starting");
  auto id = parse_server_id(server_id);
  if (!id) return std::unexpected(id.error());
  // A start never creates the server folder.
  auto folder = server_dir(game_dir, server_id, false);
  if (!folder) return std::unexpected(folder.error());
  auto installed = inspect_server_file(folder->fd.get(), server_jar_name());
  if (!installed) return std::unexpected(installed.error());
  if (!*installed) return failure("Install the server first");
  auto accepted = eula_accepted(folder->fd.get());
  if (!accepted) return std::unexpected(accepted.error());
  if (!*accepted) return failure("Accept the Minecraft EULA before starting the server");
  const std::uint64_t bound = server_memory_bound_mb(total_physical_memory());
  if (ram_mb < kLeastRamMb || ram_mb > bound) return std::unexpected(fmt::format("Server RAM must be 1024–{} MB", bound));
  const std::string key(server_id);
  if (any_server_registered()) return failure(kAlreadyRunning);
  if (auto free = check_no_recorded_server(*folder, key, services.events); !free) return free;

  auto java = services.provide_java(folder->game_dir.path(), required_java_major(id->version));
  if (!java) return std::unexpected(java.error().display());
  // Another launcher process may have started a server here meanwhile; from
  // this check until the new server is recorded, none can.
  auto lock = lock_server_record(folder->fd.get());
  if (!lock) return std::unexpected(lock.error().text);
  if (auto free = check_no_recorded_server(*folder, key, services.events); !free) return free;
  UniqueFd held_folder(::fcntl(folder->fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!held_folder) return std::unexpected(io_error(errno).text);
  auto child = spawn_child(server_command(*java, ram_mb, folder->path));
  if (!child) return std::unexpected(child.error().text);
  // A server that could not be stopped later is ended at once, before it has loaded a world.
  const auto abandon = [&child](std::string error) {
    kill_child_group(child->pid);
    (void)wait_child(child->pid);
    return std::unexpected(std::move(error));
  };
  // A stop must never block on a console that no longer reads.
  if (::fcntl(child->stdin_pipe.get(), F_SETFL, O_NONBLOCK) != 0) return abandon(io_error(errno).text);

  auto server = std::make_shared<RunningServer>(std::move(child->stdin_pipe));
  register_server(key, server);
  const std::optional<ProcessMark> process = process_mark_of(child->pid);
  auto recorded = process ? record_server(folder->fd.get(), *process) : fail(io_error(ESRCH));
  if (!recorded) {
    unregister_server(key, server.get());
    return abandon(recorded.error().text);
  }
  EventSink& events = services.events;
  std::thread(forward_server_log, std::ref(events), key, std::move(child->stdout_pipe)).detach();
  std::thread(forward_server_log, std::ref(events), key, std::move(child->stderr_pipe)).detach();
  std::thread(wait_server_exit, std::ref(events), key, child->pid, *process, std::move(held_folder), std::move(server))
      .detach();
  return {};
}

std::expected<void, std::string> server_stop(std::string_view server_id) {
  if (auto id = parse_server_id(server_id); !id) return std::unexpected(id.error());
  std::shared_ptr<RunningServer> server = registered_server(server_id);
  if (!server) return failure("Server is not running");
  if (!server->console) return ask_adopted_server_to_stop(*server);
  return write_to_console(*server, "stop\n", kConsolePatience);
}

}  // namespace qv
