#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "fs/unique_fd.h"
#include "version/optifine_names.h"

namespace qv {

// Writes the file `name` of the open folder `dir_fd`, which must not exist yet
// (`shown` names it in error texts). The bytes go to a hidden sibling that is
// synced and then moved into place without replacing anything, so the target is
// either absent or whole.
TextResult<void> write_new_file(int dir_fd, const SafeName& name, const std::filesystem::path& shown,
                                std::string_view bytes);

// Up to `max_bytes + 1` bytes of a regular file, so a caller can tell an oversized one.
TextResult<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes);

// The download's temporary folder in the version folder and the installer in
// it, both removed through the version folder's descriptor when dropped (the
// folder only when empty). The descriptor is borrowed and must outlive the guard.
class TempInstallerGuard {
 public:
  TempInstallerGuard(int version_fd, std::string folder, std::string file, std::filesystem::path installer)
      : version_fd_(version_fd), folder_(std::move(folder)), file_(std::move(file)), installer_(std::move(installer)) {}
  TempInstallerGuard(const TempInstallerGuard&) = delete;
  TempInstallerGuard& operator=(const TempInstallerGuard&) = delete;
  ~TempInstallerGuard();

  const std::filesystem::path& installer() const { return installer_; }

 private:
  int version_fd_;
  std::string folder_;
  std::string file_;
  std::filesystem::path installer_;
};

// Held while one install works on a version folder, so a second install of the same
// version is refused instead of running beside it. Also holds across processes.
class VersionFolderLock {
 public:
  // The version folder `version_dir` below the game directory, reached by its walk.
  static TextResult<VersionFolderLock> acquire(const GameDir& game_dir, const RelativePath& version_dir);
  // The version folder, held open for the whole install.
  int fd() const { return fd_.get(); }

 private:
  explicit VersionFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace qv
