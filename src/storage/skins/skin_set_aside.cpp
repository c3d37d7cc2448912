/*
 * Changes a skin file so that the change can be undone until the account record is saved. Replace
 * first writes the new bytes to a synced sibling, then moves the old file to a fresh sibling and
 * the new one onto the target; remove only moves the old file aside. put_back undoes either change
 * and drop_set_aside makes it final; the caller follows a change with one of them, depending on
 * whether the save succeeded.
 */
#include "storage/skins/skin_set_aside.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "core/app_error.h"
#include "fs/dir_ops.h"

namespace qv {
namespace {

// The kind of the target: a regular file (true), missing (false) or a refusal.
std::expected<bool, std::string> regular_target(const HeldFolder& folder, const std::string& name) {
  const auto path = folder.file(name);
  auto kind = entry_kind_at(folder.fd.get(), name.c_str());
  if (!kind) return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), kind.error().text));
  if (*kind == EntryKind::Missing) return false;
  if (*kind != EntryKind::Regular) return std::unexpected(fmt::format("{} is not a regular file", path.string()));
  return true;
}

// Moves an entry to a fresh name; never replaces anything there.
bool move_to_new_name(const HeldFolder& folder, const std::string& from, const std::string& to) {
  return ::renameat2(folder.fd.get(), from.c_str(), folder.fd.get(), to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

std::expected<SetAside, std::string> replace_setting_aside(const HeldFolder& folder, std::string_view name,
                                                           std::string_view bytes) {
  const std::string target(name);
  const auto path = folder.file(name);
  auto exists = regular_target(folder, target);
  if (!exists) return std::unexpected(exists.error());

  // Written before the old file moves, so a failed write leaves the target untouched.
  auto temp = write_temporary_sibling(folder, name, bytes);
  if (!temp) return std::unexpected(temp.error());

  SetAside aside;
  if (*exists) {
    auto backup = new_sibling_name(folder, name);
    // When naming worked, errno still comes from the failed rename; a naming failure keeps its own
    // text.
    if (!backup || !move_to_new_name(folder, target, *backup)) {
      const std::string error = backup ? os_error_text(errno) : backup.error();
      ::unlinkat(folder.fd.get(), temp->c_str(), 0);
      return std::unexpected(fmt::format("Failed to replace {}: {}", path.string(), error));
    }
    // Between this move and the next rename, the target name is briefly absent.
    aside.backup = std::move(*backup);
  }
  if (::renameat(folder.fd.get(), temp->c_str(), folder.fd.get(), target.c_str()) != 0) {
    const std::string error = os_error_text(errno);
    std::string restore_error;
    // Moves the old file back before removing the new sibling, so the target ends as it was; with
    // no backup, the restore part of the text is empty.
    if (aside.backup && ::renameat(folder.fd.get(), aside.backup->c_str(), folder.fd.get(), target.c_str()) != 0)
      restore_error = os_error_text(errno);
    ::unlinkat(folder.fd.get(), temp->c_str(), 0);
    return std::unexpected(
        fmt::format("Failed to write {}: {}; restore failed: {}", path.string(), error, restore_error));
  }
  ::fsync(folder.fd.get());
  // Set only after the rename, so put_back removes the target only when these bytes are there.
  aside.target_written = true;
  return aside;
}

std::expected<SetAside, std::string> remove_setting_aside(const HeldFolder& folder, std::string_view name) {
  const std::string target(name);
  auto exists = regular_target(folder, target);
  if (!exists) return std::unexpected(exists.error());
  // Named first: naming removes what killed processes left, file or none.
  auto backup = new_sibling_name(folder, name);
  // With nothing set aside, put_back and drop_set_aside both do nothing with this value.
  if (!*exists) return SetAside{};
  if (!backup || !move_to_new_name(folder, target, *backup)) {
    const std::string error = backup ? os_error_text(errno) : backup.error();
    return std::unexpected(fmt::format("Failed to remove {}: {}", folder.file(name).string(), error));
  }
  ::fsync(folder.fd.get());
  return SetAside{.backup = std::move(*backup)};
}

std::expected<void, std::string> put_back(const HeldFolder& folder, std::string_view name, const SetAside& aside) {
  const std::string target(name);
  if (aside.backup) {
    // The rename replaces whatever new file stands at the target, so the old bytes return in one
    // step.
    if (::renameat(folder.fd.get(), aside.backup->c_str(), folder.fd.get(), target.c_str()) != 0) {
      const int code = errno;
      return std::unexpected(fmt::format("Failed to restore {}: {}", folder.file(name).string(), os_error_text(code)));
    }
    return {};
  }
  // No backup but written bytes means the target did not exist before, so undoing removes it.
  if (aside.target_written) return remove_regular_file(folder, name);
  return {};
}

void drop_set_aside(const HeldFolder& folder, const SetAside& aside) {
  if (aside.backup) ::unlinkat(folder.fd.get(), aside.backup->c_str(), 0);
}

}  // namespace qv
