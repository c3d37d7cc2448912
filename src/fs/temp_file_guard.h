#pragma once

#include <filesystem>
#include <string>

namespace qv {

// Deletes a temporary file when dropped unless its owner has put it in place.
struct TempFileGuard {
  std::filesystem::path path;
  bool armed = true;

  explicit TempFileGuard(std::filesystem::path file) : path(std::move(file)) {}
  TempFileGuard(TempFileGuard&& other) noexcept : path(std::move(other.path)), armed(other.armed) {
    other.armed = false;
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  TempFileGuard& operator=(TempFileGuard&&) = delete;
  ~TempFileGuard();
};

// The same for the file `name` of an open folder, removed through the folder's
// descriptor so that no path (and no link swapped into one) is followed. The
// descriptor is borrowed: it must outlive the guard.
struct TempFileAtGuard {
  int dir_fd;
  std::string name;
  bool armed = true;

  TempFileAtGuard(int dir, std::string file) : dir_fd(dir), name(std::move(file)) {}
  TempFileAtGuard(const TempFileAtGuard&) = delete;
  TempFileAtGuard& operator=(const TempFileAtGuard&) = delete;
  ~TempFileAtGuard();
};

}  // namespace qv
