#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "net/http_client.h"
#include "net/url.h"

namespace qv {

// The server client's limits; tests shorten some of them.
struct ServerClientSettings {
  std::chrono::milliseconds connect_timeout{12'000};
  // From the start of connecting until the body is read to its end.
  std::chrono::milliseconds total_timeout{120'000};
  std::uint64_t catalogue_max_bytes = 4'194'304;
  // A server JAR's size, both bounds inclusive (also for an imported JAR).
  std::uint64_t jar_min_bytes = 100'000;
  std::uint64_t jar_max_bytes = 167'772'160;
};

// Follows a redirect only to https on a server host, and only the first three
// of a request (`chain` holds the URLs requested so far, the first included).
bool server_redirect_policy(const net::Url& target, std::span<const net::Url> chain);

// The site user agent, the settings' time-outs and server_redirect_policy.
net::HttpClient server_http_client(const ServerClientSettings& settings);

// A catalogue document: a 2xx answer of at most the catalogue cap, as JSON.
// Failures are the Part's texts, or the client's or the JSON reader's own.
std::expected<Json, std::string> read_server_catalog(const net::HttpClient& client, const net::Url& url,
                                                     const ServerClientSettings& settings);

// The download URL, parsed, when it is https on one of the platform's hosts
// with no user or password; otherwise "Untrusted server download URL".
std::expected<net::Url, std::string> check_server_download_url(std::string_view text, std::string_view platform);

}  // namespace qv
