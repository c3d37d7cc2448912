#include "fs/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "core/utf8.h"
#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "fs/temp_file_guard.h"

namespace qv {

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  if (!target.has_parent_path()) return fail(AppError::download("Invalid output path"));
  const auto parent = target.parent_path();

  std::error_code created;
  std::filesystem::create_directories(parent, created);
  if (created) return fail(io_error(created.value()));

  auto parent_kind = entry_kind(parent);
  if (!parent_kind) return fail(parent_kind.error());
  if (*parent_kind != EntryKind::Directory) {
    return fail(AppError::download(
        fmt::format("Refusing to write through non-regular directory: {}", parent.string())));
  }
  // From here on everything happens through this descriptor, so a parent
  // swapped for a link after the check is still refused.
  auto dir = open_directory(parent);
  if (!dir) return fail(dir.error());

  const std::string id = random_hex_id();
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
    return fail(AppError::download("Invalid output filename"));
  }
  const std::string temp_name = "." + name + "." + id + ".tmp";

  TempFileGuard guard(parent / temp_name);
  {
    int fd = ::openat(dir->get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(io_error(errno));
    UniqueFd file(fd);
    if (auto written = write_all(fd, bytes); !written) return written;
    if (::fsync(fd) != 0) return fail(io_error(errno));
    if (::close(file.release()) != 0) return fail(io_error(errno));
  }

  auto target_kind = entry_kind_at(dir->get(), name.c_str());
  if (!target_kind) return fail(target_kind.error());
  if (*target_kind != EntryKind::Missing && *target_kind != EntryKind::Regular) {
    return fail(AppError::download(fmt::format("Refusing to replace non-regular file: {}", target.string())));
  }

  // rename() replaces atomically, so the old file needs no backup name.
  if (::renameat(dir->get(), temp_name.c_str(), dir->get(), name.c_str()) != 0) {
    return fail(AppError::download(
        fmt::format("Failed to replace {}: {}; restore failed: {}", target.string(), os_error_text(errno), "")));
  }
  guard.armed = false;
  // Make the rename itself durable; the data is already synced.
  ::fsync(dir->get());
  return {};
}

}  // namespace qv
