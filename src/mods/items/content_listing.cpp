/*
 * Builds the installed list for one content type. list_mods validates the game folder, takes the
 * content lock only briefly and resolves the content folder. It then picks a row builder: map_rows
 * for saves, modpack_rows for modpacks, and file_rows for everything else. For mods, file_rows
 * skips the names that installed modpacks own. Each builder merges rows that share a lower-cased
 * name, and list_mods stable-sorts the result by that same key. One deadline, set per listing,
 * limits the time spent opening archives for loader guesses. dir_total_size measures world folders
 * by opening each subfolder without following links.
 */
#include "mods/items/content_listing.h"

#include <fcntl.h>

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

#include "core/utf8.h"
#include "mods/changes/content_lock.h"
#include "mods/content_dir.h"
#include "mods/content_names.h"
#include "mods/entry_info.h"
#include "mods/items/content_loader.h"
#include "mods/items/modpack_rows.h"
#include "mods/modpacks/modpack_registry.h"
#include "mods/unicode_case.h"

namespace qv {
namespace {

// Deeper folders of a world are not counted.
constexpr int kMaxWorldDepth = 12;

using Rows = std::vector<ContentItem>;

// Only the OS error code of a failed directory read reaches the message.
std::unexpected<std::string> read_failure(const DirReadError& error) {
  return std::unexpected(fmt::format("Failed to read directory: {}", os_error_text(error.code)));
}

// One row per lower-cased name: the first one stays, unless a later enabled
// row meets a disabled one.
Rows merged_by_name(Rows rows) {
  // Rows keep the order of their first appearance; kept maps each lower-cased name to its row's
  // index in merged.
  Rows merged;
  std::unordered_map<std::string, std::size_t> kept;
  for (auto& row : rows) {
    // try_emplace stores the index only for a new key; for a repeated key, slot points at the row
    // already kept.
    auto [slot, added] = kept.try_emplace(unicode_lower(row.name), merged.size());
    if (added) merged.push_back(std::move(row));
    else if (row.enabled && !merged[slot->second].enabled) merged[slot->second] = std::move(row);
  }
  return merged;
}

Rows sorted_by_name(Rows rows) {
  // Each row is paired with its lower-cased name so the key is computed once per row, not at every
  // comparison.
  std::vector<std::pair<std::string, ContentItem>> keyed;
  keyed.reserve(rows.size());
  for (auto& row : rows) keyed.emplace_back(unicode_lower(row.name), std::move(row));
  // The stable sort keeps rows with equal keys in their merged order, giving a fixed result for
  // names that differ only in case.
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, ContentItem>::first);
  Rows sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, row] : keyed) sorted.push_back(std::move(row));
  return sorted;
}

// Mods, plugins, shader packs and resource packs: the files with the type's
// ending, enabled or disabled.
std::expected<Rows, std::string> file_rows(const HeldDir& folder, ContentType type,
                                           const std::set<std::string, std::less<>>& owned, PeekDeadline deadline) {
  const std::string_view ending = plain_item_ending(type);
  auto names = read_dir_names(folder);
  if (!names) return read_failure(names.error());
  Rows rows;
  for (const auto& raw_name : *names) {
    // Only entries that inspect_entry reports as Regular become rows; failures and every other
    // kind are skipped silently.
    auto info = inspect_entry(folder.fd.get(), raw_name.c_str());
    if (!info || info->kind != EntryKind::Regular) continue;
    // The lossy UTF-8 name is used for display and owned-name matching, while raw_name stays in
    // use for every filesystem call.
    std::string name = utf8_lossy(raw_name);
    // Mods listed by an installed modpack are hidden in either state, because owned_jar_names adds
    // both forms of each name.
    if (owned.contains(name)) continue;
    const bool enabled = name.ends_with(ending);
    if (!enabled && !has_disabled_form(name, ending)) continue;
    // The shown name loses the disabled suffixes, then the type's ending. For example, with ending
    // ".jar", "Foo.jar.disabled" shows as "Foo".
    std::string shown(strip_repeated_suffix(strip_disabled_suffixes(name), ending));
    rows.push_back(ContentItem{.filename = std::move(name),
                               .name = std::move(shown),
                               .enabled = enabled,
                               .size = info->size,
                               .modified = info->modified,
                               .loader = type == ContentType::Mods ? detect_mod_loader(folder, raw_name, deadline)
                                                                    : std::nullopt});
  }
  return merged_by_name(std::move(rows));
}

// Saves: world folders and world archives; hidden entries are no worlds.
std::expected<Rows, std::string> map_rows(const HeldDir& folder) {
  auto names = read_dir_names(folder);
  if (!names) return read_failure(names.error());
  const std::string_view archive_ending = plain_item_ending(ContentType::Maps);
  Rows rows;
  for (const auto& raw_name : *names) {
    // Names starting with a dot are dropped before any inspection.
    if (raw_name.starts_with('.')) continue;
    auto info = inspect_entry(folder.fd.get(), raw_name.c_str());
    if (!info) continue;
    std::string name = utf8_lossy(raw_name);
    // A row starts enabled with the entry's own size; the branches below set its state, its name,
    // and the measured size for folders.
    ContentItem row{.filename = name, .name = {}, .enabled = true, .size = info->size, .modified = info->modified,
                    .loader = std::nullopt};
    if (info->kind == EntryKind::Directory) {
      // A world folder is disabled only when its name ends with the disabled suffix.
      row.enabled = !name.ends_with(kDisabledSuffix);
      row.name = strip_disabled_suffixes(name);
      // O_NOFOLLOW keeps a link in place of a world from being measured. A folder that cannot be
      // opened shows size 0, and the opened descriptor is owned and closed by the HeldDir.
      int fd = ::openat(folder.fd.get(), raw_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      row.size = fd < 0 ? 0 : dir_total_size(HeldDir{folder.path / raw_name, UniqueFd(fd)}, 0);
    } else if (info->kind == EntryKind::Regular &&
               (name.ends_with(archive_ending) || has_disabled_form(name, archive_ending))) {
      row.enabled = name.ends_with(archive_ending);
      // A world archive shows without its disabled suffixes or the archive ending, like file_rows.
      row.name = strip_repeated_suffix(strip_disabled_suffixes(name), archive_ending);
    } else {
      // Anything else, such as loose files with other endings, is no world.
      continue;
    }
    rows.push_back(std::move(row));
  }
  return merged_by_name(std::move(rows));
}

}  // namespace

Json content_item_json(const ContentItem& item) {
  Json row = {{"filename", item.filename}, {"name", item.name},         {"enabled", item.enabled},
              {"size", item.size},         {"modified", item.modified}};
  // The key is written only when a loader exists, so readers must treat "loader" as optional.
  if (item.loader) row["loader"] = *item.loader;
  return row;
}

std::expected<std::vector<ContentItem>, std::string> list_mods(std::string_view game_dir,
                                                               const std::optional<std::string>& subfolder,
                                                               const std::optional<std::string>& content_type) {
  auto game = validated_game_dir(game_dir, true);
  if (!game) return std::unexpected(game.error());
  // Taken only to settle a change that a killed launcher left half-made.
  if (auto lock = lock_game_content(*game); !lock) return std::unexpected(std::move(lock.error()));
  // The lock lives only for the if statement above, so folder resolution and the listing itself
  // run without it.
  auto folder = resolve_content_dir(*game, subfolder, content_type);
  if (!folder) return std::unexpected(folder.error());
  const ContentType type = normalize_content_type(content_type);
  // Every archive opened for this listing shares one deadline, so a folder full of archives ends
  // in bounded time and later rows just lack a loader.
  const PeekDeadline deadline = std::chrono::steady_clock::now() + kPeekAllowance;

  std::expected<Rows, std::string> rows;
  if (type == ContentType::Maps) {
    rows = map_rows(*folder);
  } else if (type == ContentType::Modpacks || type == ContentType::Mods) {
    // The registry is read for mods too, only to find the jar names that installed modpacks own.
    auto records = read_installed_modpacks(*game);
    if (!records) return std::unexpected(records.error());
    if (type == ContentType::Modpacks) rows = modpack_rows(*records, *folder, deadline);
    else rows = file_rows(*folder, type, owned_jar_names(*records), deadline);
  } else {
    // Other file types have no modpack ownership, so nothing is hidden.
    rows = file_rows(*folder, type, {}, deadline);
  }
  if (!rows) return std::unexpected(rows.error());
  // Sorting comes after merging, so merge order, not sort order, decides which duplicate survives.
  return sorted_by_name(std::move(*rows));
}

std::uint64_t dir_total_size(const HeldDir& folder, int depth) {
  // The top folder is depth 0, so folders down to depth 12 are counted and anything at depth 13 or
  // deeper adds 0.
  if (depth > kMaxWorldDepth) return 0;
  auto names = read_dir_names(folder);
  if (!names) return 0;
  std::uint64_t total = 0;
  for (const auto& name : *names) {
    auto info = inspect_entry(folder.fd.get(), name.c_str());
    // Links are never followed or counted, and entries that cannot be inspected add nothing.
    if (!info || info->kind == EntryKind::Symlink) continue;
    if (info->kind != EntryKind::Directory) {
      total += info->size;
      continue;
    }
    int fd = ::openat(folder.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A subfolder that cannot be opened adds nothing; the HeldDir takes the descriptor and closes
    // it when the call returns.
    if (fd >= 0) total += dir_total_size(HeldDir{folder.path / name, UniqueFd(fd)}, depth + 1);
  }
  return total;
}

}  // namespace qv
