/*
 * Starts a content install. It builds the operation that tags every progress event, then checks
 * the URL, the file name and the game directory, takes the content lock once, and hands the work
 * to the map, modpack or plain-file installer by category. Any failed check returns its text
 * before anything is fetched.
 */
#include "mods/install/content_download.h"

#include <fmt/format.h>

#include "mods/content_dir.h"
#include "mods/content_filename.h"
#include "mods/install/content_install_lock.h"
#include "mods/install/content_progress.h"
#include "mods/install/map_install.h"
#include "mods/install/plain_install.h"
#include "mods/modpacks/modpack_install.h"
#include "net/trusted_hosts.h"

namespace qv {

std::expected<void, std::string> download_mod_file(const ContentDownloadRequest& request, EventSink& events,
                                                   const net::ClientConfig& client_config) {
  const ContentOperation operation{events, content_operation_id(request.operation_id),
                                   normalize_content_type(request.content_type)};
  emit_content_install_stage(operation, "prepare", "Подготовка загрузки");

  auto url = net::Url::parse_explained(request.url);
  if (!url) return std::unexpected("Invalid URL: " + url.error());
  // The scheme is checked before the host, so an http URL on a content host gets the HTTPS message
  // rather than the host one.
  if (url->scheme() != "https") return std::unexpected(std::string("Only secure HTTPS URLs are allowed"));
  if (!net::is_trusted_content_url(*url))
    return std::unexpected(fmt::format("Downloading from host '{}' is not permitted", url->host()));
  auto filename = validate_content_filename(request.filename, request.content_type);
  if (!filename) return std::unexpected(std::move(filename.error()));
  auto game = validated_game_dir(request.game_dir, true);
  if (!game) return std::unexpected(std::move(game.error()));
  // Settles what a killed launcher left before anything is downloaded; each
  // install takes the lock again for its moves.
  if (auto lock = lock_content_for_install(operation, "prepare", *game); !lock)
    return std::unexpected(std::move(lock.error()));

  // One client serves the whole install, built from the caller's config rather than from
  // content_client_config.
  const net::HttpClient client(client_config);
  switch (operation.category) {
    case ContentType::Maps: return install_map_package(operation, client, *url, *game, *filename);
    case ContentType::Modpacks: return install_modpack(operation, client, *url, *game, *filename, request.subfolder);
    // Every category but Maps and Modpacks goes to install_plain_file, which also gets the
    // request's unnormalized content_type.
    default:
      return install_plain_file(operation, client, *url, *game, *filename, request.subfolder, request.content_type);
  }
}

}  // namespace qv
