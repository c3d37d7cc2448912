#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "mods/content_path.h"
#include "mods/modpacks/modpack_registry.h"

namespace qv {

// Whether the file at a modpack's destination must be kept (true) or may be
// replaced (false: nothing is there, or the unchanged file of `previous`, the
// same pack's earlier install, null when there is none). A folder there is
// "Modpack path conflicts with an existing directory: " and the path.
// `destination` comes from refuse_symlink_path(game root, relative).
std::expected<bool, std::string> check_modpack_destination(const ModpackRecord* previous, std::string_view relative,
                                                           const HeldEntry& destination);

}  // namespace qv
