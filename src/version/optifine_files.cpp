#include "version/optifine_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "fs/safe_path.h"
#include "version/optifine_io.h"

namespace qv {
namespace {

// Removes a half-written hidden sibling unless it was moved into place.
struct HiddenSibling {
  int dir_fd;
  std::string name;
  bool placed = false;
  ~HiddenSibling() {
    if (!placed) ::unlinkat(dir_fd, name.c_str(), 0);
  }
};

}  // namespace

TextResult<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return std::unexpected(fmt::format("File already exists: {}", path.string()));
  const auto name = SafeName::parse(path.filename().string());
  if (!name) return std::unexpected(io_error_to_string(EINVAL));
  auto dir = map_io_result(open_directory(path.parent_path()));
  if (!dir) return std::unexpected(std::move(dir.error()));

  HiddenSibling sibling{dir->get(), fmt::format(".{}.{}.tmp", name->text(), random_hex_id())};
  auto file = map_io_result(create_file_exclusive(dir->get(), *SafeName::parse(sibling.name)));
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = check_io_error(write_all(file->get(), bytes)); !written) return written;
  if (::fsync(file->get()) != 0) return std::unexpected(io_error_to_string(errno));
  file->reset();

  if (::renameat2(dir->get(), sibling.name.c_str(), dir->get(), name->c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return std::unexpected(fmt::format("File already exists: {}", path.string()));
    return std::unexpected(io_error_to_string(errno));
  }
  sibling.placed = true;
  // The new name itself must survive a crash too.
  ::fsync(dir->get());
  return {};
}

TextResult<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(io_error_to_string(errno));
  UniqueFd owned(fd);
  std::string bytes;
  char buffer[64 * 1024];
  while (bytes.size() <= max_bytes) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_to_string(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > max_bytes + 1) bytes.resize(max_bytes + 1);
  return bytes;
}

TempInstallerGuard::~TempInstallerGuard() {
  // Clean-up is best effort; a folder that is not empty stays.
  ::unlink(installer_.c_str());
  ::rmdir(folder_.c_str());
}

TextResult<VersionFolderLock> VersionFolderLock::acquire(const std::filesystem::path& version_dir) {
  auto dir = map_io_result(open_directory(version_dir));
  if (!dir) return std::unexpected(std::move(dir.error()));
  while (::flock(dir->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::unexpected("OptiFine install is already running for this version");
    return std::unexpected(io_error_to_string(errno));
  }
  return VersionFolderLock(std::move(*dir));
}

}  // namespace qv
