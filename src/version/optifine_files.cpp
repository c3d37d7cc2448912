/*
 * Filesystem steps the OptiFine install builds on. A file is written so it appears whole or not at
 * all and never replaces an existing one, and a file is read with a byte cap. A guard removes the
 * downloaded installer and its temporary folder, and an exclusive lock on the version folder's
 * descriptor keeps two installs apart. The lock's descriptor is what the guard and the file writes
 * work through.
 */
#include "version/optifine_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "fs/dir_ops.h"
#include "fs/safe_path.h"
#include "fs/temp_file_guard.h"
#include "fs/temp_sibling.h"
#include "version/optifine_io.h"

namespace qv {

TextResult<void> write_new_file(int dir_fd, const SafeName& name, const std::filesystem::path& shown,
                                std::string_view bytes) {
  const auto exists = [&] { return std::unexpected(fmt::format("File already exists: {}", shown.string())); };
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes even a dangling symlink with this name count as present, so nothing
  // is created when the name is taken.
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return exists();
  remove_stale_temp_siblings(dir_fd, name);
  auto sibling = map_io_result(temp_sibling_name(name));
  if (!sibling) return std::unexpected(std::move(sibling.error()));
  auto file = map_io_result(create_file_exclusive(dir_fd, *sibling));
  if (!file) return std::unexpected(std::move(file.error()));
  // Until disarmed after the rename, any early return unlinks the partly written sibling.
  TempFileAtGuard guard(dir_fd, sibling->text());
  if (auto written = check_io_error(write_all(file->get(), bytes)); !written) return written;
  if (::fsync(file->get()) != 0) return std::unexpected(io_error_to_string(errno));
  // The sibling is closed after its data is synced and before it is renamed.
  file->reset();

  // RENAME_NOREPLACE closes the gap since the fstatat check: a file that appeared meanwhile makes
  // the rename fail with EEXIST, which is reported like the earlier check.
  if (::renameat2(dir_fd, sibling->c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return exists();
    return std::unexpected(io_error_to_string(errno));
  }
  // After the rename the sibling name is gone, so the guard must not unlink it.
  guard.armed = false;
  // The new name itself must survive a crash too.
  ::fsync(dir_fd);
  return {};
}

TextResult<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(io_error_to_string(errno));
  UniqueFd owned(fd);
  std::string bytes;
  char buffer[64 * 1024];
  // Reading stops once more than max_bytes are held, but one read can overshoot by up to 64 KiB.
  // With max_bytes 100, one 65536-byte read ends the loop and the trim below keeps 101 bytes.
  while (bytes.size() <= max_bytes) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_to_string(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > max_bytes + 1) bytes.resize(max_bytes + 1);
  return bytes;
}

TempInstallerGuard::~TempInstallerGuard() {
  // Clean-up is best effort; a folder that is not empty stays.
  const UniqueFd folder(::openat(version_fd_, folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The file is unlinked only when the folder could be opened without following a symlink. The
  // rmdir below then fails harmlessly if anything is left.
  if (folder) ::unlinkat(folder.get(), file_.c_str(), 0);
  ::unlinkat(version_fd_, folder_.c_str(), AT_REMOVEDIR);
}

TextResult<VersionFolderLock> VersionFolderLock::acquire(const GameDir& game_dir, const RelativePath& version_dir) {
  auto dir = map_io_result(game_dir.open_dir(version_dir, false));
  if (!dir) return std::unexpected(std::move(dir.error()));
  // LOCK_NB turns a held lock into an immediate refusal instead of a wait, and EINTR retries. The
  // lock lasts as long as the descriptor moved into the returned object.
  while (::flock(dir->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::unexpected("OptiFine install is already running for this version");
    return std::unexpected(io_error_to_string(errno));
  }
  return VersionFolderLock(std::move(*dir));
}

}  // namespace qv
