#pragma once

#include <sys/types.h>

#include <cerrno>
#include <expected>

#include <filesystem>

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

// Creates `name` in `dir_fd` for writing; fails when anything exists there.
Result<UniqueFd> create_file_exclusive(int dir_fd, const SafeName& name, mode_t mode = 0644);

// Opens the regular file `name` in `dir_fd` for reading; a link is refused.
Result<UniqueFd> open_file_for_reading(int dir_fd, const SafeName& name);

// Moves an entry; fails with EEXIST instead of replacing anything at the target.
Result<void> rename_noreplace(int from_dir, const SafeName& from, int to_dir, const SafeName& to);

// Writes all of `bytes` to `fd`, retrying short writes.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace qv
