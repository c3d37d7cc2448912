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

// Whether the file at `key` must stay; `seen` refuses a destination twice.
std::expected<bool, std::string> check_destination(const HeldDir& game_root, const ModpackRecord* previous,
                                                   const std::string& key, std::set<std::string>& seen) {
  auto destination = refuse_symlink_path(game_root, key);
  if (!destination) return refuse(std::move(destination.error()));
  if (!seen.insert(key).second) return refuse("Modpack contains a duplicate destination: " + key);
  return check_modpack_destination(previous, key, *destination);
}

}  // namespace

ModpackIdentity modpack_identity(const ModrinthIndex& index, const SafeName& filename,
                                 const std::optional<std::string>& subfolder) {
  const std::string_view title = subfolder ? trim_unicode_white_space(*subfolder) : std::string_view();
  std::string name = title.empty() ? index.name : std::string(title);
  if (name == index.version_id && !index.name.empty() && index.name != index.version_id) name = index.name;
  std::string id = !index.version_id.empty() ? index.version_id
                                             : std::string(strip_repeated_suffix(filename.text(), ".mrpack"));
  return ModpackIdentity{std::move(id), std::move(name), index.version_id};
}

bool is_launcher_material(std::string_view key) {
  constexpr std::array<std::string_view, 4> launcher_folders = {".quorvane", "versions", "libraries", "assets"};
  const auto path = parse_content_path(key);
  if (!path) return false;
  const std::string& first = path->parts().front().text();
  if (path->parts().size() == 1 && first == kInstalledModpacksFile) return true;
  return path->parts().size() > 1 && std::ranges::find(launcher_folders, first) != launcher_folders.end();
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
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto relative = override_relative_path(entries[i]);
    if (!relative) continue;
    std::string key = normalize_separators(*relative);
    if (is_launcher_material(key)) return refuse("Modpack overrides may not replace launcher metadata");
    auto preserved = check_destination(game_root, previous, key, seen);
    if (!preserved) return refuse(std::move(preserved.error()));
    if (!*preserved) plan.overrides.push_back({i, std::move(key)});
  }
  for (const auto& file : index.files) {
    if (file.env && file.env->client == "unsupported") continue;
    std::string key = normalize_separators(file.path);
    if (is_launcher_material(key)) return refuse("Modpack files may not replace launcher metadata");
    auto preserved = check_destination(game_root, previous, key, seen);
    if (!preserved) return refuse(std::move(preserved.error()));
    if (!*preserved) plan.fetches.push_back({&file, std::move(key)});
  }
  return plan;
}

}  // namespace qv
