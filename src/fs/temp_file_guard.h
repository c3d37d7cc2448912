#pragma once

#include <filesystem>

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

}  // namespace qv
