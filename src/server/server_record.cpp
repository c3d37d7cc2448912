/*
 * Keeps the server folder's record of its running server process, and the lock file beside it that
 * orders starts, recordings and clearings across launcher processes. A start takes
 * lock_server_record and then writes with record_server. Both clearings compare the record with
 * the expected process mark under the lock before unlinking, so a record that a newer start has
 * already written over is left alone. clear_server_record waits for the lock, while
 * clear_stale_server_record only tries it and gives up when it is held.
 */
#include "server/server_record.h"

#include <unistd.h>

#include <fmt/format.h>

#include "fs/dir_ops.h"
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

// Take the lock first.
void remove_record_naming(int folder_fd, const ProcessMark& server) {
  // The file is unlinked only while it still names this very mark; a missing or unreadable record
  // reads as an empty optional, which never equals the mark, so nothing is removed.
  if (read_process_mark_file(folder_fd, record_name()) == server) ::unlinkat(folder_fd, record_name().c_str(), 0);
}

}  // namespace

Result<FileLock> lock_server_record(int folder_fd) { return lock_file_at(folder_fd, lock_name()); }

std::expected<void, std::string> check_server_record_is_file(int folder_fd, const std::filesystem::path& folder) {
  auto kind = entry_kind_at(folder_fd, record_name().c_str());
  if (!kind) return std::unexpected(kind.error().text);
  if (*kind == EntryKind::Missing || *kind == EntryKind::Regular) return {};
  return std::unexpected(
      fmt::format("Server record is not a regular file: {}", (folder / record_name().text()).string()));
}

std::optional<ProcessMark> read_server_record(int folder_fd) {
  return read_process_mark_file(folder_fd, record_name());
}

Result<void> record_server(int folder_fd, const ProcessMark& server) {
  return write_process_mark_file(folder_fd, record_name(), server);
}

void clear_server_record(int folder_fd, const ProcessMark& server) {
  if (auto lock = lock_server_record(folder_fd)) remove_record_naming(folder_fd, server);
}

void clear_stale_server_record(int folder_fd, const ProcessMark& stale) {
  // Both must hold: the try itself succeeded and it actually obtained the lock; otherwise the
  // record stays as it is.
  if (auto lock = try_lock_file_at(folder_fd, lock_name()); lock && *lock) remove_record_naming(folder_fd, stale);
}

}  // namespace qv
