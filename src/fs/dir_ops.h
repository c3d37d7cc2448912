#pragma once

#include <sys/types.h>

#include <cerrno>
#include <expected>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "fs/safe_path.h"
#include "fs/unique_fd.h"

namespace qv {

// What a directory entry is, read without following a link. FIFOs, sockets
// and devices are Other.
enum class EntryKind { Missing, Regular, Directory, Symlink, Other };

Result<EntryKind> entry_kind_at(int dir_fd, const char* name);
Result<EntryKind> entry_kind(const std::filesystem::path& path);

// Opens an existing directory; a link in the last component is refused.
Result<UniqueFd> open_directory(const std::filesystem::path& path);

// Walks `path` below `dir_fd` one part at a time, never following a link,
// creating missing folders when `create` is set.
Result<UniqueFd> open_subdirectory(int dir_fd, const RelativePath& path, bool create);

// The same walk, failing with the system's error number so that callers can
// word a refusal: see walk_met_link_or_file.
std::expected<UniqueFd, int> walk_subdirectory(int dir_fd, const RelativePath& path, bool create);

// A walk's error number saying that a part on the way is a link or is not a folder.
inline bool walk_met_link_or_file(int code) { return code == ENOTDIR || code == ELOOP; }

// Creates the folder `path` (mode 0700) and any missing parents (0700 too, as
// the XDG rules ask of the user's data folders). Folders that already exist on
// the way are the user's own set-up and are taken as they are, links
// included; from the first missing one on, each is made with mkdirat inside
// the one before and entered without following a link, so nothing new is made
// through a link. An entry already at `path` is left for the caller to judge.
std::expected<void, int> create_private_directories(const std::filesystem::path& path);

// Creates `name` in `dir_fd` for writing; fails when anything exists there.
Result<UniqueFd> create_file_exclusive(int dir_fd, const SafeName& name, mode_t mode = 0644);

// Opens the regular file `name` in `dir_fd` for reading; a link is refused.
Result<UniqueFd> open_file_for_reading(int dir_fd, const SafeName& name);

// Moves an entry; fails with EEXIST instead of replacing anything at the target.
Result<void> rename_noreplace(int from_dir, const SafeName& from, int to_dir, const SafeName& to);

// The names in the open folder `dir_fd` without "." and "..", as far as they
// can be read: for sweeps whose every step may fail without harm.
std::vector<std::string> directory_entry_names(int dir_fd);

// Writes all of `bytes` to `fd`, retrying short writes.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace qv
