#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/skins/skin_files.h"

namespace qv {

// A name the ownership list may hold: one name of at most 128 bytes, letters,
// digits, "_" and "-" before ".png" or ".json"; else "Invalid
// CustomSkinLoader ownership entry".
std::expected<void, std::string> validate_skin_ownership_entry(std::string_view name);

// The LocalSkin names the launcher wrote, from the ownership list in the
// LocalSkin folder: nothing when there is no list; at most 16 KiB, a JSON
// array of at most 8 distinct valid entries.
std::expected<std::optional<std::vector<std::string>>, std::string> load_skin_ownership_manifest(
    const HeldFolder& local_skins);

// Whether a `loadlist` holds an object whose `type` is the string "LocalSkin".
bool has_local_skin_entry(const Json& loadlist);

// The loader entry that makes CustomSkinLoader read the LocalSkin folder.
Json local_skin_entry();

}  // namespace qv
