#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "fs/safe_path.h"
#include "mods/held_dir.h"

namespace qv {

// The SHA-512 of the regular file `name` in `dir` as 128 lower-case hex
// digits. A link is not followed. Errors: "Failed to open {} for
// verification: {}", "Failed to verify {}: {}".
std::expected<std::string, std::string> sha512_file_hex(const HeldDir& dir, const SafeName& name);

// A digest we computed against one from outside, ignoring ASCII letter case.
bool same_digest(std::string_view computed, std::string_view recorded);

}  // namespace qv
