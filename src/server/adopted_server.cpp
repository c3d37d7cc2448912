#include "server/adopted_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "core/app_error.h"
#include "server/server_record.h"

namespace qv {
namespace {

// Through the system calls themselves: this C library's header declares
// them without C linkage.
int open_process_handle(pid_t process) { return static_cast<int>(::syscall(SYS_pidfd_open, process, 0)); }

int signal_process(int handle, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0));
}

void watch_adopted_server(EventSink& events, std::string server_id, ProcessMark process, UniqueFd folder,
                          std::shared_ptr<RunningServer> server) {
  // A process handle turns readable once the process has ended.
  pollfd ended{server->process.get(), POLLIN, 0};
  while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
  }
  clear_server_record(folder.get(), process);
  // Unregistered first, so a status asked on the event already answers not running.
  unregister_server(server_id, server.get());
  server.reset();
  events.emit("server-exit", Json{{"serverId", server_id}, {"code", nullptr}});
}

}  // namespace

bool adopt_recorded_server(int folder_fd, const std::string& server_id, EventSink& events) {
  const auto recorded = read_server_record(folder_fd);
  if (!recorded) return false;
  // Opened before the process is judged, so the handle holds the very process
  // judged and not a later one given its id.
  UniqueFd process(open_process_handle(recorded->process));
  // Servers are started in their folder: a process working elsewhere, or
  // whose working folder cannot be read, is no server of this folder, and
  // the record naming it is stale.
  if (!process_mark_works_in(*recorded, folder_fd)) {
    clear_stale_server_record(folder_fd, *recorded);
    return false;
  }
  UniqueFd folder(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  // It runs, though this launcher cannot watch it.
  if (!process || !folder) return true;
  auto server = std::make_shared<RunningServer>(UniqueFd());
  server->process = std::move(process);
  if (register_server_if_absent(server_id, server))
    std::thread(watch_adopted_server, std::ref(events), server_id, *recorded, std::move(folder), std::move(server))
        .detach();
  return true;
}

std::expected<void, std::string> ask_adopted_server_to_stop(const RunningServer& server) {
  if (signal_process(server.process.get(), SIGTERM) == 0) return {};
  if (errno == ESRCH) return std::unexpected(std::string("Server is not running"));
  return std::unexpected(io_error(errno).text);
}

}  // namespace qv
