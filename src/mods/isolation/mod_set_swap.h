#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "mods/changes/change_journal.h"
#include "mods/held_dir.h"
#include "mods/isolation/mod_jars.h"
#include "platform/process_mark.h"
#include "version/validate.h"

namespace qv {

// The steps of a per-version mod-set swap that the swap itself and the
// finishing of a killed swap share.

// ".quorvane-mod-sync-{owner's mark}-{stamp}", the working folder in the game
// directory of the swap that `owner` began at `stamp`.
std::string mod_sync_folder_name(const ProcessMark& owner, std::uint64_t stamp);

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
// x.jar.disabled) unless `source` holds that one too. Gives the bytes stored.
std::expected<JarDigests, std::string> store_mod_jars(const HeldDir& source, const HeldDir& store);

// A swap that a journal describes, shown to be one this launcher made.
struct OwnModSetSwap {
  SafeName sync;
  VersionId version;
  VersionId store;
  std::uint64_t stamp = 0;
  bool staged = false;
};

// The journal's swap when it is the launcher's own: its sync folder carries
// the name that the journal's owner gave it (or the earlier
// ".quorvane-mod-sync-{pid}-{stamp}"), both sets are named by valid version
// ids, and, once staged, "rollback" holds exactly the jar files recorded, with
// their recorded bytes. Nothing otherwise, or when "rollback" cannot be read.
// A staged journal made before the jars were recorded passes unchecked: its
// finishing deletes only proven copies anyway.
std::optional<OwnModSetSwap> prove_mod_set_swap(const HeldDir& game_root, const ProcessMark& owner,
                                                const ModSetSwap& swap);

// Finishes a swap that a killed launcher left: before `swap.staged` nothing
// but its sync folder had changed, which is removed; from then on the swap is
// completed from the copy of "mods" in "rollback": the store set receives that
// copy, "mods" loses the jar files whose bytes are the ones stored and gains
// the target set's enabled jar files where their names are free, the marker
// names the target, the sync folder goes. Any other file of "mods" (one the
// player put there, or changed, since) stays. Copies and the marker's
// temporary file that the killed swap left half-made are removed first.
std::expected<void, std::string> finish_mod_set_swap(const HeldDir& game_root, const OwnModSetSwap& swap);

}  // namespace qv
