/*
 * Makes sure the data folder exists privately, then opens it without following a link and creates
 * or finds "skins" relative to that open descriptor, so each check and the final open name the
 * same directory. A link or a non-directory at either level gives the "not a plain directory"
 * error. The data descriptor closes on every return path.
 */
#include "storage/skins/skins_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/app_error.h"
#include "fs/dir_ops.h"

namespace qv {
namespace {

constexpr const char* kSkinsFolder = "skins";

std::unexpected<std::string> not_created(int code) {
  return std::unexpected("Не удалось создать папку скинов: " + os_error_text(code));
}

std::unexpected<std::string> not_inspected(int code) {
  return std::unexpected("Не удалось проверить папку скинов: " + os_error_text(code));
}

std::unexpected<std::string> not_plain() {
  return std::unexpected(std::string("Папка скинов не является обычным каталогом"));
}

// An O_NOFOLLOW directory open reports ELOOP when the last component is a link and ENOTDIR when it
// is not a directory.
bool is_link_refusal(int code) { return code == ELOOP || code == ENOTDIR; }

}  // namespace

std::expected<HeldFolder, std::string> skins_dir(const std::filesystem::path& data_dir) {
  if (auto created = create_private_directories(data_dir); !created) {
    return not_created(created.error());
  }
  const int data_fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (data_fd < 0) return is_link_refusal(errno) ? not_plain() : not_inspected(errno);
  const UniqueFd data(data_fd);

  if (::mkdirat(data_fd, kSkinsFolder, 0700) != 0 && errno != EEXIST) return not_created(errno);
  struct stat info {};
  if (::fstatat(data_fd, kSkinsFolder, &info, AT_SYMLINK_NOFOLLOW) != 0) return not_inspected(errno);
  if (!S_ISDIR(info.st_mode)) return not_plain();
  const int fd = ::openat(data_fd, kSkinsFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return is_link_refusal(errno) ? not_plain() : not_inspected(errno);
  return HeldFolder{data_dir / kSkinsFolder, UniqueFd(fd)};
}

}  // namespace qv
