#pragma once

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

}  // namespace qv
