/*
 * Takes an exclusive flock on a lock file below a directory descriptor, either at once or by
 * waiting, and wraps the descriptor in a FileLock that keeps the lock for as long as it lives.
 * Both lock functions share one opening step, which creates the file and refuses anything but a
 * regular file.
 */
#include "fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/dir_ops.h"

namespace qv {

namespace {

Result<UniqueFd> open_lock_file(int dir_fd, const SafeName& name) {
  // Non-blocking so that a FIFO in its place cannot hang the open.
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd) return fail(io_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(io_error(errno));
  // A FIFO or other non-regular entry that the open let through is refused here.
  if (!S_ISREG(info.st_mode)) return fail(io_error(EINVAL));
  return fd;
}

}  // namespace

Result<std::optional<FileLock>> try_lock_file_at(int dir_fd, const SafeName& name) {
  auto fd = open_lock_file(dir_fd, name);
  if (!fd) return fail(std::move(fd.error()));
  // EINTR retries the call; EWOULDBLOCK means another holder has the lock, which answers nothing
  // rather than an error.
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    return fail(io_error(errno));
  }
  return FileLock(std::move(*fd));
}

Result<FileLock> lock_file_at(int dir_fd, const SafeName& name) {
  auto fd = open_lock_file(dir_fd, name);
  if (!fd) return fail(std::move(fd.error()));
  while (::flock(fd->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(io_error(errno));
  }
  return FileLock(std::move(*fd));
}

Result<void> FileLock::replace_text(std::string_view text) const {
  // Truncating alone keeps the old offset, so without the rewind the next write would leave a hole
  // of zero bytes before the text.
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) return fail(io_error(errno));
  return write_all(fd_.get(), text);
}

}  // namespace qv
