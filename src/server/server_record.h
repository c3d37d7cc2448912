#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "fs/file_lock.h"
#include "platform/process_mark.h"

namespace qv {

// A server outlives the launcher that started it (Linux gives it no console
// window to be stopped from), so its folder records its process: a later
// launcher still sees it run, refuses a second JVM on the same world and can
// ask it to stop. The record is ".quorvane-server.pid" (its process mark)
// in the server folder; ".quorvane-server.lock" beside it keeps two launcher
// processes from starting, recording or clearing at the same time.

// Waits for the folder's lock. Held by a start from its last check of the
// record until the new server is recorded, and by an exit while it clears.
Result<FileLock> lock_server_record(int folder_fd);

// Refuses a record that is not a regular file (a folder, a link, a FIFO...)
// with a text naming it below `folder`, the server folder's path: no launcher
// wrote it, and a start could not write its own over it. Looked at without
// following or opening it; it stays for the player to remove.
std::expected<void, std::string> check_server_record_is_file(int folder_fd, const std::filesystem::path& folder);

// The process that the record names; nothing when no record is there or it
// cannot be read (a link is not followed, a FIFO never waited on). Whether
// that process is still the server is not judged here.
std::optional<ProcessMark> read_server_record(int folder_fd);

// Records the server just started in the folder. Take the lock first.
Result<void> record_server(int folder_fd, const ProcessMark& server);

// Once the server has ended: removes the record, under the lock, while it
// still names that server. Failures are ignored: a record of a gone process
// counts as none.
void clear_server_record(int folder_fd, const ProcessMark& server);

// Removes a record found to name no server of this folder, under the lock,
// while it still names `stale`. Never waits for the lock: a holder is a start
// that writes its own record over it, or an exit that clears it; the record is
// judged again on the next look.
void clear_stale_server_record(int folder_fd, const ProcessMark& stale);

}  // namespace qv
