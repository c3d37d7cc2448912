/*
 * Deletes one content item under the game's content lock. delete_mod chooses the path by the
 * normalized type. For modpacks, a registry record whose id or name matches the filename without
 * ".modpack" is handed to delete_installed_modpack; with no match, the entry is deleted as a loose
 * file or folder. Every other type goes through delete_item. Both paths validate the filename and
 * game folder, resolve the content folder and take the lock before looking at any entry. They
 * refuse links, remove folders as whole trees and unlink everything else.
 */
#include "mods/items/content_delete.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "mods/changes/content_lock.h"
#include "mods/content_dir.h"
#include "mods/content_filename.h"
#include "mods/content_names.h"
#include "mods/modpacks/modpack_registry.h"
#include "mods/modpacks/modpack_removal.h"

namespace qv {
namespace {

using Text = std::optional<std::string>;
using Outcome = std::expected<void, std::string>;

// A loose archive (or folder) of "modpacks": gone already is success.
Outcome delete_loose_modpack(const HeldDir& folder, const SafeName& name) {
  // The entry itself is inspected, not what it points to, so a link reports Symlink and is refused
  // instead of its target being deleted.
  auto kind = entry_kind_at(folder.fd.get(), name.c_str());
  if (!kind) return std::unexpected("Failed to inspect item: " + kind.error().text);
  if (*kind == EntryKind::Missing) return {};
  if (*kind == EntryKind::Symlink) return std::unexpected("Refusing to delete a symbolic link");
  if (*kind == EntryKind::Directory) {
    if (auto removed = remove_tree_at(folder.fd.get(), name.c_str()); !removed)
      return std::unexpected(removed.error().text);
    return {};
  }
  // Only entries that are neither folders nor links get here; flag 0 makes unlinkat remove a
  // non-directory entry.
  if (::unlinkat(folder.fd.get(), name.c_str(), 0) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

Outcome delete_modpack(std::string_view game_dir, std::string_view filename) {
  auto name = validate_content_filename(filename, "modpacks");
  if (!name) return std::unexpected(name.error());
  auto game = validated_game_dir(game_dir, true);
  if (!game) return std::unexpected(game.error());
  auto folder = resolve_content_dir(*game, std::nullopt, "modpacks");
  if (!folder) return std::unexpected(folder.error());
  // Repeated trailing ".modpack" endings are stripped, so "abc.modpack" gives the stem "abc" to
  // match against record ids and names.
  const std::string_view stem = strip_repeated_suffix(name->text(), ".modpack");
  // The lock is taken before the registry is read, so the record found and its index stay valid
  // while delete_installed_modpack works with them.
  auto lock = lock_game_content(*game);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto records = read_installed_modpacks(*game);
  if (!records) return std::unexpected(records.error());
  // The first record whose id or name equals the stem is used; later duplicates are never reached.
  auto record = std::ranges::find_if(*records, [&](const ModpackRecord& r) { return r.id == stem || r.name == stem; });
  if (record != records->end())
    return delete_installed_modpack(*lock, std::move(*records), static_cast<std::size_t>(record - records->begin()));
  // Without a record, the full validated name is looked up in the modpacks folder, not the stem.
  return delete_loose_modpack(*folder, *name);
}

Outcome delete_item(std::string_view game_dir, std::string_view filename, const Text& subfolder,
                    const Text& content_type) {
  auto name = validate_content_filename(filename, content_type);
  if (!name) return std::unexpected(name.error());
  auto game = validated_game_dir(game_dir, true);
  if (!game) return std::unexpected(game.error());
  auto folder = resolve_content_dir(*game, subfolder, content_type);
  if (!folder) return std::unexpected(folder.error());
  auto lock = lock_game_content(*game);
  if (!lock) return std::unexpected(std::move(lock.error()));
  const int fd = folder->fd.get();
  auto kind = entry_kind_at(fd, name->c_str());
  // Unlike a loose modpack, a missing item is an error here; an inspection that succeeded but
  // found nothing is reported with the ENOENT text.
  if (!kind || *kind == EntryKind::Missing)
    return std::unexpected(
        fmt::format("Failed to inspect item {}: {}", name->text(), kind ? os_error_text(ENOENT) : kind.error().text));
  if (*kind == EntryKind::Symlink) return std::unexpected("Refusing to delete a symbolic link");
  if (*kind == EntryKind::Directory) {
    if (auto removed = remove_tree_at(fd, name->c_str()); !removed)
      return std::unexpected("Failed to delete folder: " + removed.error().text);
    return {};
  }
  if (::unlinkat(fd, name->c_str(), 0) != 0) return std::unexpected("Failed to delete file: " + os_error_text(errno));
  return {};
}

}  // namespace

std::expected<void, std::string> delete_mod(std::string_view game_dir, std::string_view filename,
                                            const Text& subfolder, const Text& content_type) {
  // Only the normalized type decides; a modpack filename passed under any other type is deleted as
  // a plain item.
  if (normalize_content_type(content_type) == ContentType::Modpacks) return delete_modpack(game_dir, filename);
  return delete_item(game_dir, filename, subfolder, content_type);
}

}  // namespace qv
