#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "fs/safe_path.h"
#include "mods/held_dir.h"
#include "mods/items/archive_peek.h"

namespace qv {

// The loader a lower-cased text names: "neoforge" for "neoforge" or
// "neo-forge", else "fabric" for "fabric" or "quilt", else "forge" for "forge".
std::optional<std::string> loader_named_in(std::string_view lowered);

// The loader of one mod file: from its name when that names one, else from
// the first marker file its ZIP central directory lists (mcmod.info,
// META-INF/mods.toml, fabric.mod.json, quilt.mod.json,
// META-INF/neoforge.mods.toml). `raw_name` is the name as the folder lists it.
std::optional<std::string> detect_mod_loader(const HeldDir& folder, std::string_view raw_name, PeekDeadline deadline);

// The loader that the member names of a pack index's "dependencies" name; the
// first name that names one decides.
std::optional<std::string> modpack_loader_name(const std::map<std::string, Json>& dependencies);

// The loader of a loose ".mrpack" from its index; nothing when the archive
// has no valid index.
std::optional<std::string> read_mrpack_index(const HeldDir& folder, const SafeName& name, PeekDeadline deadline);

}  // namespace qv
