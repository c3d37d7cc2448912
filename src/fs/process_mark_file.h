#pragma once

#include <optional>

#include "core/app_error.h"
#include "fs/safe_path.h"
#include "platform/process_mark.h"

namespace qv {

// A small file naming the process that owns what lies beside it (a launch
// folder, a running server), so a later launcher can tell whether that process
// still runs. Replaced atomically: a reader sees the old mark or the new one.
Result<void> write_process_mark_file(int dir_fd, const SafeName& name, const ProcessMark& mark);

// The mark in the file `name` of `dir_fd`; nothing when the file is missing,
// is not a regular file (a link is not followed) or holds anything else.
std::optional<ProcessMark> read_process_mark_file(int dir_fd, const SafeName& name);

}  // namespace qv
