#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_error.h"

namespace qv {

// Marks an install into one game folder as running; dropping it frees the key.
class InstallLockGuard {
 public:
  InstallLockGuard(InstallLockGuard&& other) noexcept : key_(std::move(other.key_)), held_(other.held_) {
    other.held_ = false;
  }
  InstallLockGuard(const InstallLockGuard&) = delete;
  InstallLockGuard& operator=(const InstallLockGuard&) = delete;
  InstallLockGuard& operator=(InstallLockGuard&&) = delete;
  ~InstallLockGuard();

  const std::string& key() const { return key_; }

 private:
  friend Result<InstallLockGuard> acquire_install_lock(std::string_view key);
  explicit InstallLockGuard(std::string key) : key_(std::move(key)) {}
  std::string key_;
  bool held_ = true;
};

// Enters `key` (compared byte for byte) into the process-wide set of folders
// with an install in progress; fails at once when it is already there.
Result<InstallLockGuard> acquire_install_lock(std::string_view key);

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
