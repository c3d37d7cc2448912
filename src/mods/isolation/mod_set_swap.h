#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "mods/changes/change_journal.h"
#include "mods/held_dir.h"

namespace qv {

// The steps of a per-version mod-set swap that the swap itself and the
// finishing of a killed swap share.

// ".quorvane-mod-sync-{scratch stamp}", the swap's working folder in the game directory.
std::string mod_sync_folder_name(std::uint64_t stamp);

// The version whose set "mods" holds, as the marker "mods/.active_version"
// names it; nothing when the marker is missing, unreadable, not UTF-8 text or
// no valid version id.
std::optional<std::string> read_mod_set_marker(const HeldDir& mods);

// Makes the marker name `id`: written beside itself as
// ".active_version.{stamp}.tmp" and renamed over the old one, so it always
// names one version or the other, never none.
Result<void> write_mod_set_marker(const HeldDir& mods, std::string_view id, std::uint64_t stamp);

// Saves every jar file of `source` (both states) into `store` as a verified
// copy, then deletes from the store the other state of each (x.jar against
// x.jar.disabled) unless `source` holds that one too.
std::expected<void, std::string> store_mod_jars(const HeldDir& source, const HeldDir& store);

// Finishes a swap that a killed launcher left: before `swap.staged` nothing
// but its sync folder had changed, which is removed; from then on the swap is
// completed from the copy of "mods" in "rollback", exactly as it would have
// ended: the store set receives it, "mods" receives the target set's enabled
// jar files, the marker names the target, the sync folder goes. Copies and the
// marker's temporary file that the killed swap left half-made are removed first.
std::expected<void, std::string> finish_mod_set_swap(const HeldDir& game_root, const ModSetSwap& swap);

}  // namespace qv
