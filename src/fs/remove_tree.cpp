/*
 * Removes directory trees, or only their empty folders, by name below a directory descriptor,
 * recursing through descriptors up to max_depth levels. remove_at first tries to unlink the entry
 * as a file and opens it as a directory only when that fails with EISDIR or EPERM, so files and
 * links are removed without being entered. remove_empty_at descends only into folders and leaves
 * every other entry in place.
 */
#include "fs/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fs/dir_ops.h"

namespace qv {
namespace {

// Each level holds one descriptor; deeper trees than this are refused rather
// than running out of descriptors.
constexpr int max_depth = 256;

Result<void> remove_at(int dir_fd, const char* name, int depth) {
  // unlinkat without AT_REMOVEDIR removes files and links; a directory makes it fail with EISDIR
  // on Linux or EPERM elsewhere.
  if (::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return {};
  if (errno != EISDIR && errno != EPERM) return fail(io_error(errno));
  if (depth >= max_depth) return fail(io_error(ELOOP));

  int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(fd);
    return fail(io_error(error));
  }
  // All names are gathered before anything is removed, so the stream is not read while its folder
  // changes.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view child = entry->d_name;
    if (child != "." && child != "..") names.emplace_back(child);
  }
  Result<void> result;
  // readdir answers null both at the end and on an error; errno, cleared beforehand, tells the two
  // apart.
  if (errno != 0) result = fail(io_error(errno));
  for (const auto& child : names) {
    if (!result) break;
    // Children are removed relative to the stream's own descriptor, which closedir releases; the
    // loop stops at the first failure.
    result = remove_at(::dirfd(dir), child.c_str(), depth + 1);
  }
  ::closedir(dir);
  if (!result) return result;
  if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(io_error(errno));
  return {};
}

Result<void> remove_empty_at(int dir_fd, const char* name, int depth) {
  auto kind = entry_kind_at(dir_fd, name);
  if (!kind) return fail(std::move(kind.error()));
  // Past the depth limit, deeper folders are left in place rather than reported as a failure.
  if (*kind != EntryKind::Directory || depth >= max_depth) return {};
  UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(io_error(errno));
  for (const std::string& child : directory_entry_names(fd.get()))
    if (auto removed = remove_empty_at(fd.get(), child.c_str(), depth + 1); !removed) return removed;
  // A folder that still holds something stays.
  if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
    return fail(io_error(errno));
  return {};
}

}  // namespace

Result<void> remove_empty_folders_at(int dir_fd, const char* name) { return remove_empty_at(dir_fd, name, 0); }

Result<void> remove_tree_at(int dir_fd, const char* name) { return remove_at(dir_fd, name, 0); }

Result<void> remove_tree(const std::filesystem::path& path) {
  if (!path.has_filename()) return fail(io_error(EINVAL));
  auto parent = path.parent_path();
  if (parent.empty()) parent = ".";
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing parent means the entry is already gone, which counts as removed.
  if (fd < 0) return errno == ENOENT ? Result<void>{} : fail(io_error(errno));
  UniqueFd owned(fd);
  return remove_tree_at(fd, path.filename().c_str());
}

}  // namespace qv
