#pragma once

#include <sys/types.h>

#include <string_view>

#include "core/app_error.h"
#include "fs/safe_path.h"

namespace qv {

// The name of this process's hidden sibling of `target`, written before it is
// moved into place: ".{target}.{process id}.{32 hex digits}.tmp". Fails when
// the name would be too long for the file system.
Result<SafeName> temp_sibling_name(const SafeName& target);

// Whether `name` has the form of such a sibling, of any target, made by any
// launcher process.
bool is_temp_sibling_name(std::string_view name);

// Whether no process has this id any more; one of another user still counts as
// running. Temporary names carry the id of the process that made them.
bool process_is_gone(pid_t process);

// Removes from the open folder `dir_fd` the hidden siblings of `target` whose
// process is gone, so a killed install leaves no partial files for good. Only
// regular files of the exact form are touched; a sibling of a running process
// (this one included) stays. Failures are ignored: the files are only clutter.
void remove_stale_temp_siblings(int dir_fd, const SafeName& target);

// The same for the siblings of every target in the folder: a folder that
// downloads of many names land in.
void remove_stale_temp_siblings(int dir_fd);

}  // namespace qv
