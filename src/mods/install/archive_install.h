#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "archive/zip_archive.h"
#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "mods/held_dir.h"
#include "mods/install/content_progress.h"
#include "mods/install/install_scratch.h"
#include "net/http_client.h"
#include "net/url.h"

namespace qv {

// What a world or modpack install works with once its archive is on disk.
// The staging guard is the installer's to point at its staging folder.
struct DownloadedArchive {
  const HeldDir& game_root;
  const archive::ZipArchive& archive;
  ScratchGuard& staging_guard;
};

// How one kind of archive install labels its steps.
struct ArchiveInstallLabels {
  ScratchKind kind;
  std::string_view download_message;  // the "download" events' message
  std::string_view extract_message;   // the "extract" stage's message
  std::string_view open_failure;      // before the reader's text when the archive is no ZIP
};

// Holds the game directory, downloads
// `url` into a hidden scratch archive and opens it, then runs `install`. The
// archive and the staging folder are removed when it returns, whatever it
// gives (the staging folder first).
std::expected<void, std::string> install_downloaded_archive(
    const ContentOperation& operation, const net::HttpClient& client, const net::Url& url, const GameDir& game,
    const SafeName& filename, const ArchiveInstallLabels& labels,
    const std::function<std::expected<void, std::string>(const DownloadedArchive&)>& install);

}  // namespace qv
