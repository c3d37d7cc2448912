#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_archive.h"
#include "fs/safe_path.h"
#include "mods/entry_info.h"
#include "mods/held_dir.h"
#include "mods/modpacks/modpack_file_fetch.h"
#include "mods/modpacks/modpack_registry.h"
#include "mods/modpacks/modrinth_index.h"

namespace qv {

// Who a pack is in the registry.
struct ModpackIdentity {
  std::string id;
  std::string name;
  std::string version;
};

// The record's name is `subfolder` (the page sends the project's title)
// trimmed, else the index's name, and the index's name again when the title
// is only the version text; the id is the index's versionId, else the file
// name without its ".mrpack" endings; the version is the versionId as it is.
ModpackIdentity modpack_identity(const ModrinthIndex& index, const SafeName& filename,
                                 const std::optional<std::string>& subfolder);

// Whether a pack destination (a registry path) is the launcher's own
// material, which no pack may place: the registry itself, the marker of the
// per-version mod sets ("mods/.active_version"), or anything below
// ".quorvane", "versions", "libraries", "assets" or "servers".
bool is_launcher_material(std::string_view key);

// What one install will place, decided before anything is staged.
struct ModpackPlan {
  struct Override {
    std::size_t entry;
    std::string key;
  };
  // Overrides to extract, in archive order; pack files to fetch, in index order.
  // A destination holding a file the previous install did not leave unchanged
  // is in neither: that file stays.
  std::vector<Override> overrides;
  std::vector<PackFileToFetch> fetches;

  // What the checks found at a destination the install may write: nothing,
  // or the previous install's unchanged file, with the digest its record gave.
  struct Found {
    std::optional<EntryIdentity> entry;
    std::optional<std::string> recorded;
  };
  std::map<std::string, Found> found;

  // The registry paths the install will own, in the order it stages them.
  std::vector<std::string> keys() const;
};

// Checks every destination of the pack's overrides and of its client files
// against the game directory and the same pack's previous record (null when
// none): no launcher material, no destination twice, no link on the way, no
// folder in the way.
std::expected<ModpackPlan, std::string> plan_modpack_install(const archive::ZipArchive& archive,
                                                             const ModrinthIndex& index, const HeldDir& game_root,
                                                             const ModpackRecord* previous);

// The keys of `plan` whose destination must now be kept, checked again under
// the content lock before the install moves anything in: a destination that
// changed since the plan's checks (another install or a mod-set swap may have
// placed a file there meanwhile), or whose digest in the registry read again
// (`previous`, the pack's record now) differs, is checked afresh. The install
// leaves those keys out, as it would have if it had met them first.
std::expected<std::set<std::string>, std::string> keys_to_keep_now(const ModpackPlan& plan, const HeldDir& game_root,
                                                                   const ModpackRecord* previous);

}  // namespace qv
