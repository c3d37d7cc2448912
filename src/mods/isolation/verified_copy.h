#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "fs/safe_path.h"
#include "mods/held_dir.h"

namespace qv {

// Makes `target_name` in `target_dir` a copy of `source_name` in `source_dir`,
// proven equal by SHA-512 before it takes the target's name, and gives that
// SHA-512. A target that already holds the same bytes is left untouched. The
// copy is staged as the hidden ".{name}.{stamp}.tmp", synced (a failed sync
// fails the copy: callers rely on the copy surviving a crash), and renamed
// over the target in one step, so the target is never missing and never holds
// a partial copy. Links and folders are refused at both ends; nothing is
// written through a link.
std::expected<std::string, std::string> copy_mod_verified(const HeldDir& source_dir, const SafeName& source_name,
                                                          const HeldDir& target_dir, const SafeName& target_name);

// The same copy onto a free name only: nothing when `target_name` already
// names an entry (or one appears there meanwhile), which stays as it is.
std::expected<std::optional<std::string>, std::string> add_mod_verified(const HeldDir& source_dir,
                                                                        const SafeName& source_name,
                                                                        const HeldDir& target_dir,
                                                                        const SafeName& target_name);

// Removes from `folder` the hidden copies ".{name}.{stamp}.tmp" that
// copy_mod_verified calls begun at `since` or later left half-made (a swap
// killed at that stamp). For a holder of the content lock only, under which no
// such copy is under way.
void remove_stale_copies(const HeldDir& folder, std::uint64_t since);

}  // namespace qv
