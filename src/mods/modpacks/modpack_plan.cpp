/*
 * Builds a modpack's identity and install plan. plan_modpack_install walks the archive's override
 * entries, then the index's files, turns each path into a '/'-separated key, refuses launcher
 * material and duplicates, and splits keys into ones to write and ones kept with
 * check_modpack_destination. For each writable key it stores in `found` the entry's identity and
 * the previous record's digest; keys_to_keep_now compares those later to spot changes made
 * meanwhile.
 */
#include "mods/modpacks/modpack_plan.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/unicode_text.h"
#include "mods/content_names.h"
#include "mods/content_path.h"
#include "mods/modpacks/modpack_destination.h"

namespace qv {
namespace {

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// Null when there is no previous record or it holds no digest for the key.
std::optional<std::string> recorded_digest(const ModpackRecord* previous, const std::string& key) {
  if (!previous) return std::nullopt;
  auto recorded = previous->file_hashes.find(key);
  if (recorded == previous->file_hashes.end()) return std::nullopt;
  return recorded->second;
}

// No held parent folder gives nullopt, which compares equal to another nullopt in
// keys_to_keep_now.
std::optional<EntryIdentity> identity_of(const HeldEntry& entry) {
  if (!entry.dir.fd) return std::nullopt;
  return entry_identity(entry.dir.fd.get(), entry.name.c_str());
}

// Whether the file at `key` must stay; `seen` refuses a destination twice.
// What a destination that may be written holds goes to `found`.
std::expected<bool, std::string> check_destination(const HeldDir& game_root, const ModpackRecord* previous,
                                                   const std::string& key, std::set<std::string>& seen,
                                                   std::map<std::string, ModpackPlan::Found>& found) {
  auto destination = refuse_symlink_path(game_root, key);
  if (!destination) return refuse(std::move(destination.error()));
  // One `seen` set spans overrides and fetched files, so a key used by both is refused as well.
  if (!seen.insert(key).second) return refuse("Modpack contains a duplicate destination: " + key);
  auto keep = check_modpack_destination(previous, key, *destination);
  // Only keys that may be written go to `found`; a key to keep or an error adds nothing.
  if (keep && !*keep) found[key] = ModpackPlan::Found{identity_of(*destination), recorded_digest(previous, key)};
  return keep;
}

}  // namespace

ModpackIdentity modpack_identity(const ModrinthIndex& index, const SafeName& filename,
                                 const std::optional<std::string>& subfolder) {
  // A subfolder of only white space trims to empty and falls back to the index name.
  const std::string_view title = subfolder ? trim_unicode_white_space(*subfolder) : std::string_view();
  std::string name = title.empty() ? index.name : std::string(title);
  // Example: subfolder "pack-1.2" equals version_id "pack-1.2" and index name is "Pack", so the
  // name becomes "Pack".
  if (name == index.version_id && !index.name.empty() && index.name != index.version_id) name = index.name;
  // Without a version_id the id is the file name with its ".mrpack" suffix stripped by
  // strip_repeated_suffix.
  std::string id = !index.version_id.empty() ? index.version_id
                                             : std::string(strip_repeated_suffix(filename.text(), ".mrpack"));
  return ModpackIdentity{std::move(id), std::move(name), index.version_id};
}

bool is_launcher_material(std::string_view key) {
  constexpr std::array<std::string_view, 5> launcher_folders = {".quorvane", "versions", "libraries", "assets",
                                                                "servers"};
  const auto path = parse_content_path(key);
  if (!path) return false;
  const auto& parts = path->parts();
  const std::string& first = parts.front().text();
  // Refused: the registry file at the top, the marker in "mods", and anything inside the listed
  // folders. A top-level file named "versions" passes, since it has one part.
  if (parts.size() == 1 && first == kInstalledModpacksFile) return true;
  if (parts.size() == 2 && first == "mods" && parts[1].text() == kModSetMarker) return true;
  return parts.size() > 1 && std::ranges::find(launcher_folders, first) != launcher_folders.end();
}

std::vector<std::string> ModpackPlan::keys() const {
  std::vector<std::string> keys;
  for (const auto& item : overrides) keys.push_back(item.key);
  for (const auto& item : fetches) keys.push_back(item.key);
  return keys;
}

std::expected<ModpackPlan, std::string> plan_modpack_install(const archive::ZipArchive& archive,
                                                             const ModrinthIndex& index, const HeldDir& game_root,
                                                             const ModpackRecord* previous) {
  ModpackPlan plan;
  std::set<std::string> seen;
  const auto& entries = archive.entries();
  // The entry index is kept with the key so stage_overrides can extract that entry later.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto relative = override_relative_path(entries[i]);
    if (!relative) continue;
    std::string key = normalize_separators(*relative);
    if (is_launcher_material(key)) return refuse("Modpack overrides may not replace launcher metadata");
    auto preserved = check_destination(game_root, previous, key, seen, plan.found);
    if (!preserved) return refuse(std::move(preserved.error()));
    if (!*preserved) plan.overrides.push_back({i, std::move(key)});
  }
  for (const auto& file : index.files) {
    // Only files marked "unsupported" for the client are skipped; a file without env is kept.
    if (file.env && file.env->client == "unsupported") continue;
    std::string key = normalize_separators(file.path);
    if (is_launcher_material(key)) return refuse("Modpack files may not replace launcher metadata");
    auto preserved = check_destination(game_root, previous, key, seen, plan.found);
    if (!preserved) return refuse(std::move(preserved.error()));
    if (!*preserved) plan.fetches.push_back({&file, std::move(key)});
  }
  return plan;
}

std::expected<std::set<std::string>, std::string> keys_to_keep_now(const ModpackPlan& plan, const HeldDir& game_root,
                                                                   const ModpackRecord* previous) {
  std::set<std::string> keep;
  for (const auto& [key, found] : plan.found) {
    auto destination = refuse_symlink_path(game_root, key);
    if (!destination) return refuse(std::move(destination.error()));
    // An unchanged entry and recorded digest mean the planning verdict still holds; otherwise the
    // destination is checked again now.
    if (identity_of(*destination) == found.entry && recorded_digest(previous, key) == found.recorded) continue;
    auto kept = check_modpack_destination(previous, key, *destination);
    if (!kept) return refuse(std::move(kept.error()));
    // A destination that must now stay is returned, and the caller leaves it out of the install.
    if (*kept) keep.insert(key);
  }
  return keep;
}

}  // namespace qv
