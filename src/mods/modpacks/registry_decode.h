#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "mods/modpacks/modpack_registry.h"

namespace qv {

// The registry text as records: a JSON array (nesting at most 128 levels, no
// repeated key, no byte-order mark) of record objects with the right types.
// A fault is the reader's description naming its line and column, such as
// "missing field `total_size` at line 12 column 3".
std::expected<std::vector<ModpackRecord>, std::string> decode_installed_modpacks(std::string_view text);

}  // namespace qv
