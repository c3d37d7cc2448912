#pragma once

#include <expected>
#include <optional>
#include <string>

#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "mods/held_dir.h"
#include "mods/install/content_progress.h"
#include "net/http_client.h"
#include "net/url.h"

namespace qv {

// Downloads a catalogue file into its content folder as `filename` (mods,
// shader and resource packs, plugins). The body streams into a hidden sibling
// of this process, created exclusively and synced, which is renamed over the
// target only when the whole file is in: a failed download leaves the
// previous file untouched, and a link or folder at the target is never
// replaced.
std::expected<void, std::string> install_plain_file(const ContentOperation& operation, const net::HttpClient& client,
                                                    const net::Url& url, const GameDir& game, const SafeName& filename,
                                                    const std::optional<std::string>& subfolder,
                                                    const std::optional<std::string>& content_type);

// Removes from every content folder that install_plain_file downloads into
// the hidden siblings that launchers now gone left there, killed mid-body.
// A running download's sibling (this process's too) stays; only regular
// files of the exact form are touched, folders are reached without following
// a link, and failures are ignored.
void remove_stale_download_temps(const HeldDir& game_root);

}  // namespace qv
