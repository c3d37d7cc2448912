#pragma once

#include <string>

namespace qv {

// Deletes the temporary file `name` of an open folder when dropped, unless its
// owner has put it in place (armed = false). The file is removed through the
// folder's descriptor, so no path (and no link swapped into one) is followed.
// The descriptor is borrowed: it must outlive the guard.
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
