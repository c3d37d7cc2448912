/*
 * Turns the modpack registry into listing rows and computes the mod names that installed modpacks
 * own. owned_jar_names takes the last part of every path a record lists and adds both its enabled
 * and disabled forms, so file_rows hides such a mod in either state. modpack_rows first gives one
 * row per record, in registry order. It then adds each loose ".mrpack" file whose stem matches no
 * record, with a display name and a loader read from the archive's index.
 */
#include "mods/items/modpack_rows.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/utf8.h"
#include "mods/content_names.h"
#include "mods/entry_info.h"
#include "mods/isolation/mod_jars.h"
#include "mods/items/content_loader.h"
#include "mods/unicode_case.h"

namespace qv {
namespace {

// The last part of a registry path, either separator counting.
std::string_view last_part(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  // Trailing separators are dropped first, so "mods\\foo.jar/" gives "foo.jar"; an empty or
  // all-separator path gives an empty name.
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

ContentItem record_row(const ModpackRecord& record) {
  // The version is appended only when the name lacks it. For example, "Pack" with "1.2" shows
  // "Pack (1.2)", while "Pack 1.2" with "1.2" stays as is.
  ContentItem row{.filename = record.id + ".modpack",
                  .name = record.version.empty() || record.name.find(record.version) != std::string::npos
                              ? record.name
                              : fmt::format("{} ({})", record.name, record.version),
                  .enabled = record.enabled,
                  .size = record.total_size,
                  .modified = record.installed_at,
                  .loader = record.loader};
  // Without a recorded loader, the first file path that names one supplies it.
  for (auto path = record.files.begin(); !row.loader && path != record.files.end(); ++path)
    row.loader = loader_named_in(unicode_lower(*path));
  return row;
}

}  // namespace

std::set<std::string, std::less<>> owned_jar_names(std::span<const ModpackRecord> records) {
  std::set<std::string, std::less<>> owned;
  for (const auto& record : records) {
    for (const auto& path : record.files) {
      std::string_view name = last_part(path);
      owned.emplace(name);
      // An enabled jar name also owns its disabled form, and a disabled one owns its name minus
      // one suffix.
      if (is_enabled_jar_name(name)) owned.insert(std::string(name) + std::string(kDisabledSuffix));
      else if (is_disabled_jar_name(name)) owned.emplace(name.substr(0, name.size() - kDisabledSuffix.size()));
    }
  }
  return owned;
}

std::vector<ContentItem> modpack_rows(std::span<const ModpackRecord> records, const HeldDir& folder,
                                      PeekDeadline deadline) {
  std::vector<ContentItem> rows;
  // Record rows come first, so for a shared lower-cased name the record's row is the one merging
  // keeps.
  for (const auto& record : records) rows.push_back(record_row(record));

  auto names = read_dir_names(folder);
  // An unreadable folder still leaves the registry rows.
  if (!names) return rows;
  for (const auto& raw_name : *names) {
    const std::string name = utf8_lossy(raw_name);
    const std::string_view ending = plain_item_ending(ContentType::Modpacks);
    const bool enabled = name.ends_with(ending);
    if (!enabled && !has_disabled_form(name, ending)) continue;
    auto info = inspect_entry(folder.fd.get(), raw_name.c_str());
    if (!info || info->kind != EntryKind::Regular) continue;
    const std::string stem(strip_repeated_suffix(strip_disabled_suffixes(name), ending));
    // A loose archive whose stem matches a record's id or name is left out, so one pack does not
    // show twice.
    if (std::ranges::any_of(records, [&](const ModpackRecord& r) { return r.id == stem || r.name == stem; })) continue;
    std::string shown = stem;
    // Hyphens and underscores become spaces for display: "my-pack_v2" shows as "my pack v2".
    std::ranges::replace(shown, '-', ' ');
    std::ranges::replace(shown, '_', ' ');
    auto safe = SafeName::parse(raw_name);
    rows.push_back(ContentItem{.filename = name,
                               .name = std::move(shown),
                               .enabled = enabled,
                               .size = info->size,
                               .modified = info->modified,
                               .loader = safe ? read_mrpack_index(folder, *safe, deadline) : std::nullopt});
  }
  return rows;
}

}  // namespace qv
