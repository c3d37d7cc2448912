#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fs/unique_fd.h"
#include "version/optifine_names.h"

namespace qv {

// Writes a file that must not exist yet. The bytes go to a hidden sibling that is
// synced and then moved into place without replacing anything, so the target is
// either absent or whole.
TextResult<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Up to `max_bytes + 1` bytes of a regular file, so a caller can tell an oversized one.
TextResult<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes);

// The download's temporary folder and the installer in it; both go when dropped,
// the folder only when empty.
class TempInstallerGuard {
 public:
  TempInstallerGuard(std::filesystem::path folder, std::filesystem::path installer)
      : folder_(std::move(folder)), installer_(std::move(installer)) {}
  TempInstallerGuard(const TempInstallerGuard&) = delete;
  TempInstallerGuard& operator=(const TempInstallerGuard&) = delete;
  ~TempInstallerGuard();

  const std::filesystem::path& installer() const { return installer_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path installer_;
};

// Held while one install works on a version folder, so a second install of the same
// version is refused instead of running beside it. Also holds across processes.
class VersionFolderLock {
 public:
  static TextResult<VersionFolderLock> acquire(const std::filesystem::path& version_dir);

 private:
  explicit VersionFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace qv
