#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// The Forge and NeoForge searches look at no more entries of the versions folder.
inline constexpr std::size_t kMaxVersionsScanEntries = 10000;

// The profile a launch of `id` with `loader` (none: the plain game) starts:
// the first candidate file that exists and classifies as that loader.
// Launch errors with the page's texts; unreadable files and entries Io.
Result<Json> resolve_launch_profile(const std::filesystem::path& game_dir, std::string_view id,
                                    const std::optional<std::string>& loader);

}  // namespace qv
