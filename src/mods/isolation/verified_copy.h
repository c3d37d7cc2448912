#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "fs/safe_path.h"
#include "mods/held_dir.h"

namespace qv {

// Makes `target_name` in `target_dir` a copy of `source_name` in `source_dir`,
// proven equal by SHA-512 before it takes the target's name. A target that
// already holds the same bytes is left untouched. The copy is staged as the
// hidden ".{name}.{stamp}.tmp", synced, and renamed over the target in one
// step, so the target is never missing and never holds a partial copy. Links
// and folders are refused at both ends; nothing is written through a link.
std::expected<void, std::string> copy_mod_verified(const HeldDir& source_dir, const SafeName& source_name,
                                                   const HeldDir& target_dir, const SafeName& target_name);

// Removes from `folder` the hidden copies ".{name}.{stamp}.tmp" that
// copy_mod_verified calls begun at `since` or later left half-made (a swap
// killed at that stamp). For a holder of the content lock only, under which no
// such copy is under way.
void remove_stale_copies(const HeldDir& folder, std::uint64_t since);

}  // namespace qv
