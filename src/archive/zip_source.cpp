/*
 * Reads archive bytes either from an open file with pread or from an owned string; both fail when
 * a range cannot be filled in full.
 */
#include "archive/zip_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::archive {

Result<std::shared_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO or device from blocking, fstat then rejects anything but a
  // regular file, and `owned` closes the descriptor on every early return.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(io_error(errno));
  UniqueFd owned(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(io_error(errno));
  if (!S_ISREG(info.st_mode)) return fail(AppError::message("not a regular file"));
  return std::make_shared<FileSource>(std::move(owned), static_cast<std::uint64_t>(info.st_size));
}

Result<void> FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread may return fewer bytes than asked, so the loop continues at offset + done and retries
    // calls interrupted by a signal.
    ssize_t got = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    // The file shrank under us.
    if (got == 0) return fail(io_error(EIO));
    done += static_cast<std::size_t>(got);
  }
  return {};
}

Result<void> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return fail(io_error(EIO));
  if (out.empty()) return {};
  std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

}  // namespace qv::archive
