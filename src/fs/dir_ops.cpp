/*
 * Folder and file helpers that open names relative to a held folder descriptor, mostly with
 * O_NOFOLLOW, so a link put in place of a name is not followed. Failures carry the errno value, in
 * Result or std::expected; the two folder-making helpers accept a folder created concurrently.
 */
#include "fs/dir_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <vector>

namespace qv {

Result<EntryKind> entry_kind_at(int dir_fd, const char* name) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW reports a link itself as Symlink; only ENOENT counts as Missing, other
  // failures are errors.
  if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return EntryKind::Missing;
    return fail(io_error(errno));
  }
  if (S_ISREG(info.st_mode)) return EntryKind::Regular;
  if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(info.st_mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

Result<EntryKind> entry_kind(const std::filesystem::path& path) {
  return entry_kind_at(AT_FDCWD, path.c_str());
}

Result<UniqueFd> open_directory(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno));
  return UniqueFd(fd);
}

std::expected<UniqueFd, int> walk_subdirectory(int dir_fd, const RelativePath& path, bool create) {
  UniqueFd current;
  int parent = dir_fd;
  for (const auto& part : path.parts()) {
    // O_NOFOLLOW on every component makes a link anywhere on the path fail the open instead of
    // leading elsewhere.
    int fd = ::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // A folder made at the same moment by another task is taken as it is.
      if (::mkdirat(parent, part.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(errno);
      fd = ::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return std::unexpected(errno);
    current = UniqueFd(fd);
    parent = current.get();
  }
  // An empty path opens nothing, so a duplicate of `dir_fd` is returned, leaving the caller a
  // descriptor of its own.
  if (!current) {
    int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno);
    current = UniqueFd(fd);
  }
  return current;
}

Result<UniqueFd> open_subdirectory(int dir_fd, const RelativePath& path, bool create) {
  auto walked = walk_subdirectory(dir_fd, path, create);
  if (!walked) return fail(io_error(walked.error()));
  return std::move(*walked);
}

std::expected<void, int> create_private_directories(const std::filesystem::path& path) {
  // "a/b/" names "a/b".
  const auto without_trailing_separators = [](std::filesystem::path folder) {
    while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
  };
  const std::filesystem::path target = without_trailing_separators(path);
  if (!target.has_filename()) return {};
  std::vector<std::filesystem::path> missing{target.filename()};
  std::filesystem::path existing = without_trailing_separators(target.parent_path());
  UniqueFd held;
  // For "x/a/b" where only "x" exists: opening "x/a" fails, "a" is recorded, "x" opens; `missing`
  // is {b, a}, so the second loop makes a, opens it, then makes b.
  for (;;) {
    const int fd = ::open(existing.empty() ? "." : existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      held = UniqueFd(fd);
      break;
    }
    // Only a missing ancestor moves the search up; any other error, or running out of names, ends
    // the call.
    if (errno != ENOENT || !existing.has_filename()) return std::unexpected(errno);
    missing.push_back(existing.filename());
    existing = without_trailing_separators(existing.parent_path());
  }
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    // A folder made at the same moment by another process is taken as it is.
    if (::mkdirat(held.get(), name->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    // The last folder is made but never opened, as nothing is created inside it.
    if (std::next(name) == missing.rend()) break;
    const int fd = ::openat(held.get(), name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    held = UniqueFd(fd);
  }
  return {};
}

Result<UniqueFd> create_file_exclusive(int dir_fd, const SafeName& name, mode_t mode) {
  // O_EXCL with O_CREAT fails with EEXIST when anything, a link included, already has the name.
  int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(io_error(errno));
  return UniqueFd(fd);
}

Result<UniqueFd> open_file_for_reading(int dir_fd, const SafeName& name) {
  // Non-blocking so that a FIFO in its place cannot hang the open.
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(io_error(errno));
  UniqueFd owned(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(io_error(errno));
  if (!S_ISREG(info.st_mode)) return fail(io_error(EINVAL));
  // Once the file is known to be regular, the status flags are reset so O_NONBLOCK no longer
  // applies to later reads.
  if (::fcntl(fd, F_SETFL, 0) != 0) return fail(io_error(errno));
  return owned;
}

Result<void> rename_noreplace(int from_dir, const SafeName& from, int to_dir, const SafeName& to) {
  // RENAME_NOREPLACE fails with EEXIST instead of overwriting an existing target.
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(io_error(errno));
  }
  return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::vector<std::string> directory_entry_names(int dir_fd) {
  std::vector<std::string> names;
  // fdopendir takes over its descriptor, so it gets its own reading position.
  const int listing_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure to open or list gives an empty list, like an empty folder; names come in readdir
  // order, unsorted.
  if (listing_fd < 0) return names;
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    ::close(listing_fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace qv
