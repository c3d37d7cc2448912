#pragma once

#include <string_view>

#include "core/app_error.h"
#include "fs/game_dir.h"
#include "fs/safe_path.h"

namespace qv {

// Replaces the file `name` of the open folder `dir_fd` with `bytes` so that
// readers see either the old or the new content and the target is never
// missing: a hidden sibling (see temp_sibling.h) is created exclusively,
// written, synced and renamed over it, then the folder is synced. A target
// that is a link, a folder or anything but a regular file is refused; stale
// siblings left by a killed process are removed first. Error texts name the
// target by `name`. A failed sync of the folder fails the call, though the new
// content is then already in place.
Result<void> write_file_atomic_at(int dir_fd, const SafeName& name, std::string_view bytes);

// The same for `target` below the game directory: its folders are made by the
// game directory's one walk, so a link anywhere on the way is refused. Error
// texts name the target by its full path.
Result<void> write_file_atomic(const GameDir& game_dir, const RelativePath& target, std::string_view bytes);

}  // namespace qv
