/*
 * Fetches the game's version manifest, per-version metadata and the Fabric, Forge and NeoForge
 * loader lists over https from fixed hosts, each with its own byte cap. Loader requests first
 * validate the game version (at most 64 bytes) and then go through fetch_catalogue_document, which
 * builds the URL on the first allowed host. The manifest and version metadata instead stream raw
 * text through fetch_capped_text; version metadata uses its own client with fixed timeouts and the
 * Mojang redirect policy, and its id is compared with the request.
 */
#include "version/catalogue_fetch.h"

#include <array>
#include <chrono>
#include <fmt/format.h>

#include "net/body_parts.h"
#include "net/http_client.h"
#include "net/metadata_fetch.h"
#include "net/reason_phrase.h"
#include "net/redirect_policies.h"
#include "net/trusted_hosts.h"
#include "version/loader_lists.h"
#include "version/validate.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxGameVersionBytes = 64;
constexpr std::uint64_t kManifestMaxBytes = 8 * 1024 * 1024;
constexpr std::uint64_t kVersionMetaMaxBytes = 16 * 1024 * 1024;
constexpr std::uint64_t kFabricListMaxBytes = 8 * 1024 * 1024;
constexpr std::uint64_t kForgePromotionsMaxBytes = 4 * 1024 * 1024;
constexpr std::uint64_t kNeoforgeListMaxBytes = 8 * 1024 * 1024;

// The manifest URL uses the first host.
constexpr std::array<std::string_view, 2> kVersionMetadataHosts{net::version_metadata_host,
                                                                 net::legacy_version_metadata_host};
constexpr std::array<std::string_view, 1> kFabricMetaHosts{"meta.fabricmc.net"};
constexpr std::array<std::string_view, 1> kForgeFilesHosts{net::forge_files_host};
constexpr std::array<std::string_view, 1> kNeoforgeMavenHosts{net::neoforge_maven_host};

// The version is checked before any request, so a value that fails validation never reaches a URL
// or the network.
Result<void> check_game_version(std::string_view minecraft_version) {
  return validate_minecraft_version(minecraft_version, "Minecraft version", kMaxGameVersionBytes);
}

// The body of one GET, held to 2xx and capped as it streams.
Result<std::string> fetch_capped_text(const net::HttpClient& client, const net::Url& url, std::uint64_t max_bytes,
                                      AppError too_large, std::string_view status_message) {
  // Any non-2xx status becomes a download error made of the caller's message followed by
  // status_text for the code.
  net::RequireSuccess success([status_message](int status) {
    return AppError::download(fmt::format("{} {}", status_message, net::status_text(status)));
  });
  net::ByteCap cap(max_bytes, too_large, too_large);
  net::MemorySink sink;
  auto head = client.send(net::Request{.url = url}, {&success, &cap, &sink});
  // A failed send returns only the error; the partly filled sink is dropped, so only a complete,
  // successful body is returned.
  if (!head) return fail(std::move(head.error()));
  return sink.take();
}

Result<Json> fetch_catalogue_document(std::span<const std::string_view> hosts, std::string_view path,
                                      std::uint64_t max_bytes) {
  // The URL always uses the first host of the span, while every host in it stays allowed.
  return net::fetch_metadata_json(net::MetadataRequest{
      .url = fmt::format("https://{}{}", hosts.front(), path),
      .allowed_hosts = hosts,
      .max_bytes = max_bytes,
  });
}

}  // namespace

Result<VersionManifestData> fetch_version_manifest() {
  // Read from the text rather than through fetch_metadata_json's parsed value:
  // only the text still shows a record field given twice.
  const auto url = net::Url::parse(fmt::format("https://{}/mc/game/version_manifest_v2.json", kVersionMetadataHosts[0]));
  if (!url) return fail(AppError::download("Invalid metadata URL"));
  const net::HttpClient client(net::metadata_client_config(kVersionMetadataHosts));
  auto text = fetch_capped_text(client, *url, kManifestMaxBytes, AppError::download("Metadata response is too large"),
                                "Metadata request failed with HTTP");
  if (!text) return fail(std::move(text.error()));
  return read_version_manifest(std::string_view(*text));
}

Result<Json> fetch_version_meta(std::string_view version_id, std::string_view url_text) {
  if (auto valid = check_game_version(version_id); !valid) return fail(std::move(valid.error()));
  const auto url = net::Url::parse(url_text);
  if (!url) return fail(AppError::download("Invalid version metadata URL"));
  // Only https on one of the two metadata hosts is accepted, checked before any connection; a
  // manifest entry pointing anywhere else fails here.
  if (url->scheme() != "https" || std::ranges::find(kVersionMetadataHosts, url->host()) == kVersionMetadataHosts.end()) {
    return fail(AppError::download("Version metadata must use an official Mojang HTTPS URL"));
  }
  // A dedicated client: 15 s to connect, 60 s for the whole exchange, and redirects only as
  // mojang_meta_redirect permits.
  const net::HttpClient client(net::ClientConfig{
      .user_agent = std::nullopt,
      .connect_timeout = 15s,
      .total_timeout = 60s,
      .follow_redirect = net::mojang_meta_redirect,
  });
  auto text = fetch_capped_text(client, *url, kVersionMetaMaxBytes, AppError::download("Version metadata is too large"),
                                "Version metadata request failed with HTTP");
  if (!text) return fail(std::move(text.error()));
  auto document = parse_json_strict(*text);
  if (!document) return fail(AppError::json(document.error().display()));
  // A non-object document is treated like one without an id. Example: asking for "1.20.1" and
  // receiving a document whose id is "1.20.2" fails instead of returning the wrong version.
  const auto id = document->is_object() ? document->find("id") : document->end();
  if (id == document->end() || !id->is_string() || id->get_ref<const std::string&>() != version_id) {
    return fail(AppError::download("Version metadata ID does not match the requested version"));
  }
  return std::move(*document);
}

Result<Json> fetch_fabric_versions(std::string_view minecraft_version) {
  if (auto valid = check_game_version(minecraft_version); !valid) return fail(std::move(valid.error()));
  return fetch_catalogue_document(kFabricMetaHosts, fmt::format("/v2/versions/loader/{}", minecraft_version),
                                  kFabricListMaxBytes);
}

Result<std::vector<std::string>> fetch_forge_versions(std::string_view minecraft_version) {
  if (auto valid = check_game_version(minecraft_version); !valid) return fail(std::move(valid.error()));
  auto document =
      fetch_catalogue_document(kForgeFilesHosts, "/net/minecraftforge/forge/promotions_slim.json", kForgePromotionsMaxBytes);
  if (!document) return fail(std::move(document.error()));
  // The request is the same for every game version; parsing picks this version's promotions out of
  // the shared document.
  return parse_forge_promotions(*document, minecraft_version);
}

Result<std::vector<std::string>> fetch_neoforge_versions(std::string_view minecraft_version) {
  if (auto valid = check_game_version(minecraft_version); !valid) return fail(std::move(valid.error()));
  auto document = fetch_catalogue_document(kNeoforgeMavenHosts, "/api/maven/versions/releases/net/neoforged/neoforge",
                                           kNeoforgeListMaxBytes);
  if (!document) return fail(std::move(document.error()));
  // Every game version fetches the same list; neoforge_versions_for selects the matching entries.
  return neoforge_versions_for(*document, minecraft_version);
}

}  // namespace qv
