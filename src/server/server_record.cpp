#include "server/server_record.h"

#include <unistd.h>

#include "fs/process_mark_file.h"

namespace qv {
namespace {

const SafeName& record_name() {
  static const SafeName name = *SafeName::parse(".quorvane-server.pid");
  return name;
}

const SafeName& lock_name() {
  static const SafeName name = *SafeName::parse(".quorvane-server.lock");
  return name;
}

}  // namespace

Result<FileLock> lock_server_record(int folder_fd) { return lock_file_at(folder_fd, lock_name()); }

std::optional<ProcessMark> recorded_running_server(int folder_fd) {
  const auto recorded = read_process_mark_file(folder_fd, record_name());
  if (!recorded || !process_mark_is_running(*recorded)) return std::nullopt;
  return recorded;
}

Result<void> record_server(int folder_fd, const ProcessMark& server) {
  return write_process_mark_file(folder_fd, record_name(), server);
}

void clear_server_record(int folder_fd, const ProcessMark& server) {
  auto lock = lock_server_record(folder_fd);
  if (!lock) return;
  if (read_process_mark_file(folder_fd, record_name()) == server) ::unlinkat(folder_fd, record_name().c_str(), 0);
}

}  // namespace qv
