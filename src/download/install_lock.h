#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_error.h"
#include "fs/file_lock.h"
#include "fs/game_dir.h"

namespace qv {

// Marks an install into one game folder as running, in this process and for
// every other launcher process; dropping it frees both.
class InstallLockGuard {
 public:
  InstallLockGuard(InstallLockGuard&& other) noexcept
      : key_(std::move(other.key_)), held_(other.held_), across_processes_(std::move(other.across_processes_)) {
    other.held_ = false;
  }
  InstallLockGuard(const InstallLockGuard&) = delete;
  InstallLockGuard& operator=(const InstallLockGuard&) = delete;
  InstallLockGuard& operator=(InstallLockGuard&&) = delete;
  ~InstallLockGuard();

  const std::string& key() const { return key_; }

 private:
  friend Result<InstallLockGuard> acquire_install_lock(const GameDir& game_dir);
  explicit InstallLockGuard(std::string key) : key_(std::move(key)) {}
  std::string key_;
  bool held_ = true;
  std::optional<FileLock> across_processes_;
};

// The lock file under the game directory's `.quorvane` that other launcher
// processes take for the same folder.
inline constexpr std::string_view install_lock_file = ".quorvane/install.lock";

// Marks an install into `game_dir` as running: its text enters the process-wide
// set of folders with an install in progress (compared byte for byte), and the
// folder's lock file is locked for other processes. Fails at once, without
// waiting, when either is already held. Other installs into a game directory
// (content) can take the same lock to stay out of a version install's way.
Result<InstallLockGuard> acquire_install_lock(const GameDir& game_dir);

// Removes a working directory tree when dropped, unless handed on with release().
class DirectoryGuard {
 public:
  explicit DirectoryGuard(std::filesystem::path path) : path_(std::move(path)) {}
  DirectoryGuard(DirectoryGuard&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(DirectoryGuard&&) = delete;
  ~DirectoryGuard();

  const std::filesystem::path& path() const { return path_; }
  // Hands the directory to the caller; it is no longer removed.
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  std::filesystem::path path_;
};

}  // namespace qv
