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

// The SHA-512 of what is left to read of the open file `fd`, as 128 lower-case hex digits.
Result<std::string> sha512_open_file_hex(int fd);

// A digest we computed against one from outside, ignoring ASCII letter case.
bool same_digest(std::string_view computed, std::string_view recorded);

}  // namespace qv
