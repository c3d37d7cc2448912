#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/app_error.h"
#include "net/url.h"

namespace qv::net {

// Hosts the install flow may download from; a URL is trusted only when its parsed host
// equals one entry byte for byte.
inline constexpr std::array<std::string_view, 10> trusted_download_hosts = {
    "maven.fabricmc.net",
    "launcher.mojang.com",
    "maven.neoforged.net",
    "piston-meta.mojang.com",
    "piston-data.mojang.com",
    "launchermeta.mojang.com",
    "libraries.minecraft.net",
    "maven.minecraftforge.net",
    "files.minecraftforge.net",
    "resources.download.minecraft.net",
};
inline constexpr std::string_view fabric_maven_host = trusted_download_hosts[0];
inline constexpr std::string_view neoforge_maven_host = trusted_download_hosts[2];
inline constexpr std::string_view version_metadata_host = trusted_download_hosts[3];
inline constexpr std::string_view mojang_data_host = trusted_download_hosts[4];
inline constexpr std::string_view legacy_version_metadata_host = trusted_download_hosts[5];
inline constexpr std::string_view libraries_host = trusted_download_hosts[6];
inline constexpr std::string_view forge_maven_host = trusted_download_hosts[7];
inline constexpr std::string_view forge_files_host = trusted_download_hosts[8];
inline constexpr std::string_view asset_objects_host = trusted_download_hosts[9];

// Sub-domains of these are trusted for their own downloads (the bare domains are not).
inline constexpr std::string_view authlib_injector_domain = "yushi.moe";

// Content downloads: the catalogue's content domain and the second content-delivery
// domain, named hosts first, then every host below either domain.
inline constexpr std::string_view content_catalogue_domain = "modrinth.com";
inline constexpr std::string_view content_cdn_domain = "forgecdn.net";
inline constexpr std::array<std::string_view, 3> content_download_hosts = {
    "cdn.modrinth.com",
    "edge.forgecdn.net",
    "mediafilez.forgecdn.net",
};
inline constexpr std::array<std::string_view, 2> content_download_domains = {content_catalogue_domain,
                                                                             content_cdn_domain};

// The parsed URL when its scheme is "https" and its host is a trusted download host.
// Port, user, password, path, query and fragment are not examined.
std::optional<Url> trusted_download_url(std::string_view text);
bool is_trusted_download_url(std::string_view text);
bool is_trusted_download_url(const Url& url);

// The version-metadata URL handed in by the page, parsed; Download
// "Untrusted or insecure version metadata URL" or "Version metadata must come from Mojang".
Result<Url> check_version_metadata_url(std::string_view text);

// https on a sub-domain of the authlib-injector service's domain.
bool is_trusted_authlib_injector_url(std::string_view text);
bool is_trusted_authlib_injector_url(const Url& url);

// https, no user or password, port absent or 443, host the current version-metadata
// host or the data host.
bool is_trusted_mojang_host(std::string_view text);
bool is_trusted_mojang_host(const Url& url);

// The parsed URL when https on a content download host or below a content domain.
std::optional<Url> trusted_content_url(std::string_view text);
bool is_trusted_content_url(const Url& url);

// Whether `host` is a sub-domain of `domain`: ends with "." followed by it.
bool is_subdomain_of(std::string_view host, std::string_view domain);

}  // namespace qv::net
