#pragma once

#include <optional>
#include <string_view>

#include "core/app_error.h"
#include "fs/safe_path.h"
#include "fs/unique_fd.h"

namespace qv {

// An exclusive flock on a lock file, shared by every process that takes the
// same file. Released when dropped, and by the kernel when the process ends, so
// a killed holder never leaves it taken. Child processes do not inherit it.
class FileLock {
 public:
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

  // Makes `text` the lock file's whole content: a note for those who find the
  // lock taken, such as who holds it. Not flushed: it matters only while held.
  Result<void> replace_text(std::string_view text) const;

 private:
  friend Result<std::optional<FileLock>> try_lock_file_at(int dir_fd, const SafeName& name);
  friend Result<FileLock> lock_file_at(int dir_fd, const SafeName& name);
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Takes the lock on the file `name` of the open folder `dir_fd`, creating the
// file when missing, without waiting: nothing when another holder has it (an
// open of the same file elsewhere in this process counts as another holder).
// A link or anything but a regular file in its place is refused.
Result<std::optional<FileLock>> try_lock_file_at(int dir_fd, const SafeName& name);

// Takes the same lock, waiting while another holder has it. For short critical
// sections only (a registry write, a batch of moves), never across a network call.
Result<FileLock> lock_file_at(int dir_fd, const SafeName& name);

}  // namespace qv
