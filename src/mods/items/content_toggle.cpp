/*
 * Switches content on and off by renaming: appending the disabled suffix turns an item off, and
 * removing every trailing one turns it on. toggle_mod and toggle_all_mods validate the game folder
 * and hold the content lock for the whole change. Modpacks with registry records are switched
 * through set_modpack_enabled, with a ChangeJournal that writes the updated registry and is ended
 * afterwards. Loose files, folders and ".mrpack" archives are renamed in place with
 * rename_noreplace after an is_taken check. Single toggles report every failure, while bulk
 * toggles skip what they cannot switch and count only what changed.
 */
#include "mods/items/content_toggle.h"

#include <cerrno>
#include <fmt/format.h>
#include <vector>

#include "fs/dir_ops.h"
#include "mods/changes/change_journal.h"
#include "mods/changes/content_lock.h"
#include "mods/content_dir.h"
#include "mods/content_filename.h"
#include "mods/content_names.h"
#include "mods/entry_info.h"
#include "mods/modpacks/modpack_registry.h"
#include "mods/modpacks/modpack_switch.h"

namespace qv {
namespace {

using Text = std::optional<std::string>;

// A switched name that could be no entry: nothing left, or too long.
std::string unnamable(std::string_view name) { return os_error_text(name.empty() ? EINVAL : ENAMETOOLONG); }

// Whether something the switched item would meet lies at `name`; a link to
// nothing does not count, the rename then refuses it.
bool is_taken(int dir_fd, const SafeName& name) {
  auto kind = followed_entry_kind(dir_fd, name.c_str());
  return kind && *kind != EntryKind::Missing;
}

// Whether anything at all, a dangling link included, stands at `name`.
bool is_occupied(int dir_fd, const SafeName& name) {
  // After a failed rename this tells a name collision, dangling links included, apart from other
  // errors, so both get the same "already exists" message.
  auto kind = entry_kind_at(dir_fd, name.c_str());
  return kind && *kind != EntryKind::Missing;
}

// The item's switched name and its new state.
struct Switch {
  std::string name;
  bool enabled;
};

Switch switch_of(std::string_view name, ContentType type) {
  // For maps, the disabled suffix alone decides. For other types, a name not ending in the type's
  // ending counts as disabled. With ending ".jar", "Foo.jar.disabled" becomes "Foo.jar", enabled,
  // and "Foo.jar" becomes "Foo.jar.disabled".
  const bool on =
      type == ContentType::Maps ? name.ends_with(kDisabledSuffix) : !name.ends_with(plain_item_ending(type));
  if (on) return {std::string(strip_disabled_suffixes(name)), true};
  return {std::string(name) + std::string(kDisabledSuffix), false};
}

std::expected<bool, std::string> toggle_registry_modpack(const ContentLock& lock, std::vector<ModpackRecord>& records,
                                                         ModpackRecord& record) {
  const bool target = !record.enabled;
  // The journal is tied to the held lock, so the switch and the registry write form one recorded
  // change.
  ChangeJournal journal(lock);
  if (auto switched = set_modpack_enabled(lock.root(), record, target, &journal); !switched)
    return std::unexpected(switched.error());
  // If the registry cannot be written, the record is switched back without the journal. When that
  // undo also fails, its error is added to the message as a rollback note.
  if (auto written = journal.write_registry(records); !written) {
    auto undone = set_modpack_enabled(lock.root(), record, !target);
    return std::unexpected(undone ? written.error() : with_rollback_notes(written.error(), {undone.error()}));
  }
  // The toggle counts as done only once the journal has ended.
  if (auto ended = journal.end(); !ended) return std::unexpected(std::move(ended.error()));
  return target;
}

std::expected<bool, std::string> toggle_loose_modpack(const GameDir& game, const SafeName& name) {
  auto folder = resolve_content_dir(game, std::nullopt, "modpacks");
  if (!folder) return std::unexpected(folder.error());
  // The name is followed, so a link to a regular file passes this check, while a missing entry, a
  // folder or a dangling link is reported as not found.
  if (followed_entry_kind(folder->fd.get(), name.c_str()) != EntryKind::Regular)
    return std::unexpected("Modpack not found: " + name.text());
  // A name ending in the disabled suffix is switched on, and any other name is switched off.
  const bool enable = name.text().ends_with(kDisabledSuffix);
  const std::string switched =
      enable ? std::string(strip_disabled_suffixes(name.text())) : name.text() + std::string(kDisabledSuffix);
  auto new_name = SafeName::parse(switched);
  if (!new_name) return std::unexpected("Failed to rename modpack file: " + unnamable(switched));
  const std::string taken = fmt::format("Cannot toggle modpack because {} already exists", switched);
  // The pre-check gives a clear message, and rename_noreplace still refuses if something appears
  // in the meantime.
  if (is_taken(folder->fd.get(), *new_name)) return std::unexpected(taken);
  if (auto renamed = rename_noreplace(folder->fd.get(), name, folder->fd.get(), *new_name); !renamed)
    return std::unexpected(is_occupied(folder->fd.get(), *new_name)
                               ? taken
                               : "Failed to rename modpack file: " + renamed.error().text);
  return enable;
}

std::expected<bool, std::string> toggle_modpack(const ContentLock& lock, std::string_view filename) {
  auto name = validate_content_filename(filename, "modpacks");
  if (!name) return std::unexpected(name.error());
  // As in deletion, the stem without trailing ".modpack" is matched against each record's id and
  // name, and the first match is toggled.
  const std::string_view stem = strip_repeated_suffix(name->text(), ".modpack");
  auto records = read_installed_modpacks(lock.game());
  if (!records) return std::unexpected(records.error());
  for (auto& record : *records)
    if (record.id == stem || record.name == stem) return toggle_registry_modpack(lock, *records, record);
  // Without a record, the full name is toggled as a loose archive.
  return toggle_loose_modpack(lock.game(), *name);
}

std::expected<bool, std::string> toggle_item(const GameDir& game, std::string_view filename, const Text& subfolder,
                                             const Text& content_type) {
  auto name = validate_content_filename(filename, content_type);
  if (!name) return std::unexpected(name.error());
  auto folder = resolve_content_dir(game, subfolder, content_type);
  if (!folder) return std::unexpected(folder.error());
  // Following links means a link to an existing item is accepted and renamed itself, while a
  // dangling one is "does not exist".
  auto kind = followed_entry_kind(folder->fd.get(), name->c_str());
  if (!kind || *kind == EntryKind::Missing) return std::unexpected("Item does not exist: " + name->text());

  const Switch next = switch_of(name->text(), normalize_content_type(content_type));
  auto new_name = SafeName::parse(next.name);
  if (!new_name) return std::unexpected("Failed to rename: " + unnamable(next.name));
  const std::string taken = fmt::format("Cannot toggle item because {} already exists", next.name);
  if (is_taken(folder->fd.get(), *new_name)) return std::unexpected(taken);
  if (auto renamed = rename_noreplace(folder->fd.get(), *name, folder->fd.get(), *new_name); !renamed)
    return std::unexpected(is_occupied(folder->fd.get(), *new_name) ? taken
                                                                     : "Failed to rename: " + renamed.error().text);
  return next.enabled;
}

// Switches every registry modpack, then the loose archives; adds the changes to `count`.
std::expected<void, std::string> toggle_all_modpacks(const ContentLock& lock, bool enable, std::uint32_t& count) {
  auto records = read_installed_modpacks(lock.game());
  if (!records) return std::unexpected(records.error());
  const HeldDir& root = lock.root();
  // The copy taken before any switch is what restore_modpack_states returns records to if a later
  // step fails.
  const std::vector<ModpackRecord> snapshot = *records;
  bool changed = false;
  {
    ChangeJournal journal(lock);
    for (std::size_t i = 0; i < records->size(); ++i) {
      auto switched = set_modpack_enabled(root, (*records)[i], enable, &journal);
      // A failed switch stops the loop. The error carries the notes from restoring records through
      // the index reached, and nothing is written to the registry.
      if (!switched)
        return std::unexpected(
            with_rollback_notes(switched.error(), restore_modpack_states(root, *records, snapshot, i)));
      // Only a record whose state actually changed is counted and marks the registry as needing a
      // write.
      if (*switched) {
        changed = true;
        ++count;
      }
    }
    // The registry is rewritten only when some record changed. If the write fails, every record is
    // restored from the snapshot.
    if (changed) {
      if (auto written = journal.write_registry(*records); !written)
        return std::unexpected(
            with_rollback_notes(written.error(), restore_modpack_states(root, *records, snapshot, records->size())));
    }
    // The journal's scope closes here, so loose archives below are renamed outside it and without
    // rollback.
    if (auto ended = journal.end(); !ended) return ended;
  }

  const SafeName modpacks = *SafeName::parse("modpacks");
  // The modpacks folder is found under the lock's root through ensure_content_dir, not through
  // resolve_content_dir.
  auto folder = ensure_content_dir(root, std::span(&modpacks, 1));
  if (!folder) return std::unexpected(folder.error());
  auto names = read_dir_names(*folder);
  // An unreadable folder is not an error, because the registry changes above are already done.
  if (!names) return {};
  const std::string_view ending = plain_item_ending(ContentType::Modpacks);
  for (const auto& raw_name : *names) {
    auto info = inspect_entry(folder->fd.get(), raw_name.c_str());
    auto name = SafeName::parse(raw_name);
    if (!info || info->kind != EntryKind::Regular || !name) continue;
    std::string switched;
    // Only archives in the opposite state are switched; names already in the asked state, and
    // names that fail to parse, are skipped.
    if (enable && has_disabled_form(raw_name, ending)) switched = strip_disabled_suffixes(raw_name);
    else if (!enable && raw_name.ends_with(ending)) switched = raw_name + std::string(kDisabledSuffix);
    else continue;
    auto new_name = SafeName::parse(switched);
    // A taken name or a failed rename skips the archive silently, and count grows only for renames
    // that succeeded.
    if (new_name && !is_taken(folder->fd.get(), *new_name) &&
        rename_noreplace(folder->fd.get(), *name, folder->fd.get(), *new_name))
      ++count;
  }
  return {};
}

// Switches the items of one folder of a files type or of saves; answers how many changed.
std::uint32_t toggle_folder(const HeldDir& folder, ContentType type, bool enable) {
  auto names = read_dir_names(folder);
  if (!names) return 0;
  const std::string_view ending = plain_item_ending(type);
  std::uint32_t count = 0;
  for (const auto& raw_name : *names) {
    // Links are followed, so links to folders or files are switched too, while dangling links and
    // other kinds are skipped.
    auto kind = followed_entry_kind(folder.fd.get(), raw_name.c_str());
    auto name = SafeName::parse(raw_name);
    if (!kind || (*kind != EntryKind::Directory && *kind != EntryKind::Regular) || !name) continue;
    if (raw_name.starts_with('.')) continue;
    bool switchable;
    // A world folder is switchable when its state is the opposite of `enable`. For example, with
    // enable true, "World.disabled" qualifies and "World" does not.
    if (type == ContentType::Maps && *kind == EntryKind::Directory)
      switchable = enable == raw_name.ends_with(kDisabledSuffix);
    else
      switchable = *kind == EntryKind::Regular &&
                   (enable ? has_disabled_form(raw_name, ending) : raw_name.ends_with(ending));
    if (!switchable) continue;
    const std::string switched =
        enable ? std::string(strip_disabled_suffixes(raw_name)) : raw_name + std::string(kDisabledSuffix);
    auto new_name = SafeName::parse(switched);
    if (new_name && !is_taken(folder.fd.get(), *new_name) &&
        rename_noreplace(folder.fd.get(), *name, folder.fd.get(), *new_name))
      ++count;
  }
  return count;
}

}  // namespace

std::expected<bool, std::string> toggle_mod(std::string_view game_dir, std::string_view filename, const Text& subfolder,
                                            const Text& content_type) {
  auto game = validated_game_dir(game_dir, true);
  if (!game) return std::unexpected(game.error());
  auto lock = lock_game_content(*game);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (normalize_content_type(content_type) == ContentType::Modpacks) return toggle_modpack(*lock, filename);
  // The lock taken above stays held until toggle_item returns.
  return toggle_item(*game, filename, subfolder, content_type);
}

std::expected<std::uint32_t, std::string> toggle_all_mods(std::string_view game_dir, const Text& content_type,
                                                          const Text& subfolder, bool enable) {
  std::vector<ContentType> types;
  // The bulk set leaves out plugins. Only the exact text "all", or no type, selects it.
  if (!content_type || *content_type == "all")
    types = {ContentType::Mods, ContentType::Shaders, ContentType::ResourcePacks, ContentType::Maps,
             ContentType::Modpacks};
  else
    types = {normalize_content_type(content_type)};
  auto game = validated_game_dir(game_dir, true);
  if (!game) return std::unexpected(game.error());
  auto lock = lock_game_content(*game);
  if (!lock) return std::unexpected(std::move(lock.error()));

  std::uint32_t count = 0;
  for (ContentType type : types) {
    if (type == ContentType::Modpacks) {
      if (auto switched = toggle_all_modpacks(*lock, enable, count); !switched)
        return std::unexpected(switched.error());
      continue;
    }
    // The type is turned back into its name for resolve_content_dir, which takes the text form.
    const Text type_name(content_type_name(type));
    const bool uses_subfolder = type == ContentType::Mods || type == ContentType::Plugins;
    // A subfolder applies only to mods and plugins; every other type uses its plain folder.
    std::vector<Text> subfolders = {uses_subfolder ? subfolder : std::nullopt};
    // Mods are switched in the version's own set and in "mods" itself.
    if (type == ContentType::Mods) subfolders.push_back(std::nullopt);
    for (const Text& sub : subfolders)
      if (auto folder = resolve_content_dir(*game, sub, type_name)) count += toggle_folder(*folder, type, enable);
  }
  return count;
}

}  // namespace qv
