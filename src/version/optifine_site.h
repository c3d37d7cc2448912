#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "net/http_client.h"
#include "version/optifine_names.h"

namespace qv {

// The official OptiFine site; paths and query keys are fixed.
inline constexpr std::string_view optifine_site_host = "optifine.net";

// Pages of the site are read whole, up to this size.
inline constexpr std::uint64_t optifine_page_max_bytes = 2 * 1024 * 1024;

// User agent, 20 s to connect, 180 s per request, redirects not followed.
net::ClientConfig optifine_client_config();

net::Url optifine_downloads_url();
// `installer_name` and `token` have passed their checks, so they go into the query unescaped.
net::Url optifine_link_page_url(std::string_view installer_name);
net::Url optifine_installer_url(std::string_view installer_name, std::string_view token);

// A page of the site as text: 2xx only, at most 2 MiB (a larger declared length is
// refused before the body, a longer body as soon as it passes the cap), valid UTF-8.
TextResult<std::string> fetch_optifine_page(const net::HttpClient& client, const net::Url& url);

}  // namespace qv
