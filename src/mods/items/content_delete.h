#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Deletes one content item: a file, a world folder with everything in it, a
// loose modpack archive, or, for "{id}.modpack", an installed modpack. A
// link is never followed or deleted. An installed modpack loses only the
// files it placed that are still unchanged and that no other installed
// modpack lists; they are moved aside, the registry is written without the
// record, and only then are they removed (or moved back if the write fails).
std::expected<void, std::string> delete_mod(std::string_view game_dir, std::string_view filename,
                                            const std::optional<std::string>& subfolder,
                                            const std::optional<std::string>& content_type);

}  // namespace qv
