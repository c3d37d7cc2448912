#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace qv {

// The one check of a game directory given by the page: an absolute, canonical,
// non-root local folder that is not itself a link, created first when asked.
// Refusals are Storage errors with texts the player can act on.
Result<std::filesystem::path> resolve_game_dir(std::string_view text, bool create);

// Checks (or creates, one at a time) plain child folders below an already
// resolved path and returns the deepest; links are refused on the way.
Result<std::filesystem::path> ensure_child_dirs(const std::filesystem::path& base,
                                                std::span<const std::string_view> names, bool create);

// The folder the page proposes when the player has chosen none: ~/.minecraft,
// or ~/.ferrowick when only that one exists. Not validated.
std::string default_game_dir();

}  // namespace qv
