#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace qv {

// An installed-version id, the name of a folder under `versions`: 1 to 64 bytes of
// ASCII letters, digits, inner spaces, "-", "." and "_", never "." alone nor "..".
// Fails with the message of the first rule broken; callers choose how to wrap it.
std::expected<void, std::string> validate_version_id(std::string_view id);

// A game or loader version before it goes into a URL or a maven path.
// Fails with Download "Invalid {label}".
Result<void> validate_minecraft_version(std::string_view text, std::string_view label, std::size_t max_bytes);

}  // namespace qv
