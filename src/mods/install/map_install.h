#pragma once

#include <expected>
#include <string>

#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "mods/install/content_progress.h"
#include "net/http_client.h"
#include "net/url.h"

namespace qv {

// Downloads a world package and installs its worlds under "saves". Two
// layouts: worlds below "overrides/saves/" (any number), or one world whose
// root is the folder of the first "level.dat". Every entry is checked and
// extracted into a hidden staging folder under size caps before anything
// reaches "saves", and an existing world is never merged into or replaced.
// A package holding a symbolic link is refused.
std::expected<void, std::string> install_map_package(const ContentOperation& operation, const net::HttpClient& client,
                                                     const net::Url& url, const GameDir& game,
                                                     const SafeName& filename);

}  // namespace qv
