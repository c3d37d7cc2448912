/*
 * Downloads a world or modpack archive into a hidden scratch file of the game directory, opens it
 * as ZIP and passes it with the staging guard to the caller's install step. The two ScratchGuards
 * remove the archive, and whatever staging folder the installer points its guard at, on every
 * return path.
 */
#include "mods/install/archive_install.h"

#include "mods/install/archive_extract.h"
#include "mods/install/file_download.h"

namespace qv {

std::expected<void, std::string> install_downloaded_archive(
    const ContentOperation& operation, const net::HttpClient& client, const net::Url& url, const GameDir& game,
    const SafeName& filename, const ArchiveInstallLabels& labels,
    const std::function<std::expected<void, std::string>(const DownloadedArchive&)>& install) {
  auto game_root = hold_game_root(game);
  if (!game_root) return std::unexpected(game_root.error().text);
  // Declared first, removed last: the staging folder goes before the archive.
  ScratchGuard archive_guard(*game_root);
  ScratchGuard staging_guard(*game_root);

  const SafeName archive_name = scratch_archive_name(labels.kind);
  if (auto downloaded = download_content_archive(operation, client, url, *game_root, archive_name,
                                                 labels.download_message, filename);
      !downloaded)
    return downloaded;
  // The archive is watched only after a successful download, since a failed one has already been
  // unlinked by download_modpack_file.
  archive_guard.watch(archive_name);
  emit_content_install_stage(operation, "extract", labels.extract_message);

  auto archive = open_downloaded_archive(*game_root, archive_name, labels.open_failure);
  if (!archive) return std::unexpected(std::move(archive.error()));
  return install(DownloadedArchive{*game_root, *archive, staging_guard});
}

}  // namespace qv
