#pragma once

#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "mods/held_dir.h"
#include "mods/items/archive_peek.h"
#include "mods/items/content_listing.h"
#include "mods/modpacks/modpack_registry.h"

namespace qv {

// The file names that installed modpacks own, in both jar states, whatever
// their folder and the record's state; the mods list leaves them out.
std::set<std::string, std::less<>> owned_jar_names(std::span<const ModpackRecord> records);

// The modpacks list, unsorted: one row per registry record, in registry order,
// then the loose ".mrpack" archives of `folder` that no record names.
std::vector<ContentItem> modpack_rows(std::span<const ModpackRecord> records, const HeldDir& folder,
                                      PeekDeadline deadline);

}  // namespace qv
