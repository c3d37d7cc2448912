#pragma once

#include <filesystem>

#include "core/app_error.h"

namespace qv {

// Removes the entry `name` of `dir_fd` and, for a directory, everything below
// it. A link is removed as a link; its target is never entered. An entry that
// is already gone counts as removed.
Result<void> remove_tree_at(int dir_fd, const char* name);

// Removes the folder `name` of `dir_fd` with the folders below it, as far as
// they hold nothing else: a file, link or other entry stays, and so do the
// folders on its way. Anything but a folder at `name`, or nothing, is left.
Result<void> remove_empty_folders_at(int dir_fd, const char* name);

// The same as remove_tree_at for a path; its last component must be a name.
Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace qv
