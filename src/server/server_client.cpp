/*
 * Sets up the HTTP client for server services and checks what it may reach. Every followed
 * redirect and every download URL must be https on an exact host from server_hosts.h. Catalogue
 * answers are read whole into memory under a byte cap and parsed as strict JSON.
 */
#include "server/server_client.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/build_settings.h"
#include "net/body_parts.h"
#include "net/reason_phrase.h"
#include "server/server_hosts.h"

namespace qv {
namespace {

constexpr std::size_t kMostRedirects = 3;

bool on_host(const net::Url& url, std::span<const std::string_view> hosts) {
  // Hosts are compared whole, so a subdomain or a look-alike host does not match, and any scheme
  // other than https is refused.
  return url.scheme() == "https" && std::ranges::find(hosts, url.host()) != hosts.end();
}

}  // namespace

bool server_redirect_policy(const net::Url& target, std::span<const net::Url> chain) {
  // `chain` includes the first URL. So the first redirect sees a size of 1 and the third a size of
  // 3, and both are followed; a fourth sees 4 and is refused.
  return on_host(target, server_hosts) && chain.size() <= kMostRedirects;
}

net::HttpClient server_http_client(const ServerClientSettings& settings) {
  return net::HttpClient(net::ClientConfig{
      .user_agent = std::string(site_user_agent),
      .connect_timeout = settings.connect_timeout,
      .total_timeout = settings.total_timeout,
      .follow_redirect = server_redirect_policy,
  });
}

std::expected<Json, std::string> read_server_catalog(const net::HttpClient& client, const net::Url& url,
                                                     const ServerClientSettings& settings) {
  net::RequireSuccess success([](int status) {
    return AppError::message(fmt::format("Server catalog returned HTTP {}", net::status_text(status)));
  });
  const AppError too_large = AppError::message("Server catalog is too large");
  net::ByteCap cap(settings.catalogue_max_bytes, too_large, too_large);
  net::MemorySink body;
  if (auto head = client.send(net::Request{.url = url}, {&success, &cap, &body}); !head)
    return std::unexpected(head.error().text);
  auto value = parse_json_strict(body.bytes());
  if (!value) return std::unexpected(value.error().display());
  return std::move(*value);
}

std::expected<net::Url, std::string> check_server_download_url(std::string_view text, std::string_view platform) {
  auto url = net::Url::parse(text);
  if (!url) return std::unexpected(std::string("Invalid server download URL"));
  std::span<const std::string_view> hosts;
  // Any other platform leaves `hosts` empty, so its URL always fails as "Untrusted server download
  // URL".
  if (platform == "paper") hosts = paper_download_hosts;
  if (platform == "purpur") hosts = purpur_download_hosts;
  // A user name or password in the URL is refused even on an allowed host.
  if (!on_host(*url, hosts) || !url->user().empty() || url->has_password())
    return std::unexpected(std::string("Untrusted server download URL"));
  return std::move(*url);
}

}  // namespace qv
