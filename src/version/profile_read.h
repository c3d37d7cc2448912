#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// A version profile is read whole, so its size bounds the memory of one read.
inline constexpr std::uint64_t kMaxVersionProfileBytes = 16 * 1024 * 1024;

// Launch "Invalid version profile {path}: {reader's message with line and column}".
AppError version_profile_parse_error(const std::filesystem::path& path, const JsonError& error);

// One profile file for a launch: nothing when it does not exist; a link, folder
// or other non-regular file, a file above the cap, a syntax error or a
// document that is not an object are Launch errors; other failures Io.
Result<std::optional<Json>> read_version_profile(const std::filesystem::path& path);

// A profile as the installed-version scan reads it: any JSON value, or nothing
// for every failure (missing, unreadable, not a regular file, above the cap,
// not JSON). A link to the file is followed, as for the scan's folders.
std::optional<Json> read_profile_quietly(const std::filesystem::path& path);

}  // namespace qv
