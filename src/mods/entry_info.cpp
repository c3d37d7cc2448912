/*
 * Reads stat data of folder entries by name, relative to a folder descriptor, or of an open
 * descriptor. It reduces that data to a kind with a size and a time, or to an identity record.
 * Only followed_entry_kind follows a final link; the rest inspect the entry itself.
 */
#include "mods/entry_info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace qv {
namespace {

// Sockets, pipes and device nodes become Other; Missing is never produced here.
EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

EntryIdentity identity_of(const struct stat& info) {
  // E.g. 3 s and 5 ns become 3000000005, so two writes within one second still differ.
  auto nanoseconds = [](const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; };
  return EntryIdentity{info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                       nanoseconds(info.st_ctim)};
}

}  // namespace

std::optional<EntryInfo> inspect_entry(int dir_fd, const char* name) {
  struct stat info {};
  if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return EntryInfo{kind_of(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                   info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(info.st_mtim.tv_sec)};
}

std::optional<EntryIdentity> entry_identity(int dir_fd, const char* name) {
  struct stat info {};
  if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return identity_of(info);
}

std::optional<EntryIdentity> open_file_identity(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return identity_of(info);
}

std::optional<std::uint64_t> entry_inode(int dir_fd, const char* name) {
  const auto identity = entry_identity(dir_fd, name);
  if (!identity) return std::nullopt;
  return identity->inode;
}

Result<EntryKind> followed_entry_kind(int dir_fd, const char* name) {
  struct stat info {};
  if (::fstatat(dir_fd, name, &info, 0) != 0) {
    // A link to nothing also gives ENOENT and so reads as Missing; any other error is passed up.
    if (errno == ENOENT) return EntryKind::Missing;
    return fail(io_error(errno));
  }
  return kind_of(info.st_mode);
}

}  // namespace qv
