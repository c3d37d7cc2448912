#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "fs/game_dir.h"

namespace qv {

// Where the agent's current release is described.
inline constexpr std::string_view kAuthlibInjectorMetadataUrl = "https://authlib-injector.yushi.moe/artifact/latest.json";
inline constexpr std::string_view kAuthlibInjectorJarName = "authlib-injector.jar";

// 64 hexadecimal digits in either case.
bool is_sha256_hex(std::string_view text);

// Makes sure the game directory holds the current authlib-injector release,
// checked against the SHA-256 the release service publishes, and returns the
// path of `authlib-injector.jar`. A matching JAR is kept; otherwise the
// release is downloaded from a host of the service, verified, written to a
// hidden sibling and renamed over the old one. Nothing is written through a
// link, and a link or folder in the JAR's place is refused.
Result<std::string> ensure_authlib_injector(const GameDir& game_dir);

}  // namespace qv
