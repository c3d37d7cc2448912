/*
 * Makes sure the shell's per-user data folder exists by creating it and any missing parents, the
 * way mkdir -p does. Any other error is given back as the system's error text.
 */
#include "shell/setup_hook.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/app_error.h"
#include "platform/data_paths.h"

namespace qv::shell {
namespace {

bool names_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::expected<void, std::string> create_dir_all(const std::filesystem::path& path) {
  if (path.empty() || names_directory(path)) return {};
  // Folders are made with mode 0755, which the process umask may narrow.
  if (::mkdir(path.c_str(), 0755) == 0) return {};
  int error = errno;
  // With "/a/b/c" where only "/a" exists, mkdir c fails with ENOENT. The call then makes "/a/b"
  // and tries c again. The root's parent is itself, which stops the recursion.
  if (error == ENOENT && path.has_parent_path() && path.parent_path() != path) {
    if (auto parent = create_dir_all(path.parent_path()); !parent) return parent;
    if (::mkdir(path.c_str(), 0755) == 0) return {};
    error = errno;
  }
  // Someone else may have made it meanwhile.
  if (names_directory(path)) return {};
  return std::unexpected(os_error_text(error));
}

std::expected<void, std::string> setup_app_data_dir() { return create_dir_all(shell_data_dir()); }

}  // namespace qv::shell
