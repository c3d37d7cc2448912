/*
 * Writes a file through a temporary sibling in the same folder, for either an open folder
 * descriptor or a path below the game directory; the path form first walks to the parent folder,
 * creating it, then shares the one replacement routine.
 */
#include "fs/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <string>

#include "fs/dir_ops.h"
#include "fs/temp_file_guard.h"
#include "fs/temp_sibling.h"

namespace qv {
namespace {

Result<void> replace_file_at(int dir_fd, const SafeName& name, std::string_view bytes, const std::string& shown) {
  remove_stale_temp_siblings(dir_fd, name);
  auto temp = temp_sibling_name(name);
  if (!temp) return fail(std::move(temp.error()));
  {
    auto file = create_file_exclusive(dir_fd, *temp);
    if (!file) return fail(std::move(file.error()));
    TempFileAtGuard guard(dir_fd, temp->text());
    if (auto written = write_all(file->get(), bytes); !written) return written;
    if (::fsync(file->get()) != 0) return fail(io_error(errno));
    // The descriptor is released before close so UniqueFd does not close it again, and a failed
    // close is reported as an error.
    if (::close(file->release()) != 0) return fail(io_error(errno));

    // The kind is checked after the data is synced and just before the rename, so a link or folder
    // placed at the target meanwhile is still refused.
    auto target_kind = entry_kind_at(dir_fd, name.c_str());
    if (!target_kind) return fail(target_kind.error());
    if (*target_kind != EntryKind::Missing && *target_kind != EntryKind::Regular) {
      return fail(AppError::download(fmt::format("Refusing to replace non-regular file: {}", shown)));
    }
    // rename() replaces atomically, so the old file needs no backup name.
    if (::renameat(dir_fd, temp->c_str(), dir_fd, name.c_str()) != 0) {
      return fail(AppError::download(
          fmt::format("Failed to replace {}: {}; restore failed: {}", shown, os_error_text(errno), "")));
    }
    // After the rename the temporary name no longer exists, so the guard is disarmed.
    guard.armed = false;
  }
  // Make the rename itself durable; the data is already synced.
  if (::fsync(dir_fd) != 0) return fail(io_error(errno));
  return {};
}

}  // namespace

Result<void> write_file_atomic_at(int dir_fd, const SafeName& name, std::string_view bytes) {
  return replace_file_at(dir_fd, name, bytes, name.text());
}

Result<void> write_file_atomic(const GameDir& game_dir, const RelativePath& target, std::string_view bytes) {
  if (target.empty()) return fail(AppError::download("Invalid output path"));
  const RelativePath parent = target.parent();
  auto dir = game_dir.walk(parent, true);
  if (!dir) {
    // A walk error other than meeting a link or file on the way is passed on as a plain I/O error.
    if (!walk_met_link_or_file(dir.error())) return fail(io_error(dir.error()));
    return fail(AppError::download(fmt::format("Refusing to write through non-regular directory: {}",
                                               game_dir.path_of(parent).string())));
  }
  return replace_file_at(dir->get(), target.parts().back(), bytes, game_dir.path_of(target).string());
}

}  // namespace qv
