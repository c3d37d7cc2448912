#pragma once

#include <expected>
#include <optional>
#include <string>

#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "mods/install/content_progress.h"
#include "net/http_client.h"
#include "net/url.h"

namespace qv {

// Downloads a ".mrpack" and installs it: the index read, every destination
// checked against the game directory and the pack's previous record, the
// would-be registry validated, the overrides extracted and the pack files
// fetched and verified one after another into a hidden staging folder, all
// moved in as one journal, the registry written, then the journal committed
// (or rolled back when the registry write fails). A file the pack's previous
// install did not leave unchanged is never overwritten: it stays and the pack
// does not own it. A pack whose id is registered already replaces its record.
std::expected<void, std::string> install_modpack(const ContentOperation& operation, const net::HttpClient& client,
                                                 const net::Url& url, const GameDir& game, const SafeName& filename,
                                                 const std::optional<std::string>& subfolder);

}  // namespace qv
