#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fs/safe_path.h"

namespace qv {

// One item's file (or world folder) name for a content type, trimmed of white
// space: jar names for mods and plugins, zip names for shader and resource
// packs, names without the seven characters Windows forbids for maps and
// modpacks. Names that could not be a single entry of the folder ("." or with
// control characters) are refused as well.
std::expected<SafeName, std::string> validate_content_filename(std::string_view filename,
                                                               const std::optional<std::string>& content_type);

}  // namespace qv
