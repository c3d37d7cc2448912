#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// A "[group:artifact:version...]" value of an install profile's data as the path
// of that artifact under the game directory's libraries; none for literals,
// plain paths and malformed coordinates.
std::optional<std::string> resolve_maven_data_path(std::string_view value, std::string_view game_dir);

// The patched client the install profile's data names (PATCHED, client side).
std::optional<std::string> patched_artifact_path(const Json& install_profile, std::string_view game_dir);

// The SHA-256 of the file when it looks like a complete client JAR (4,097 bytes
// to 512 MiB, a readable ZIP of 1 to 100,000 entries with a class file); none
// when it is missing or does not look complete.
Result<std::optional<std::string>> patched_artifact_sha256(const std::string& path);

}  // namespace qv
