/*
 * Decides whether a parsed URL may be fetched for each kind of download: installer files from a
 * fixed host list, version metadata from two metadata hosts in that list, authlib-injector files
 * from sub-domains of one domain, and content from named hosts or any sub-domain of the content
 * domains. Every check requires the https scheme and compares the host as the URL parser
 * normalised it. The text overloads parse first and treat a text that does not parse as untrusted.
 */
#include "net/trusted_hosts.h"

#include <algorithm>

namespace qv::net {

bool is_subdomain_of(std::string_view host, std::string_view domain) {
  // At least one character must come before the dot: with domain "b.c", the host "a.b.c" passes,
  // while ".b.c" and "b.c" fail, and "xb.c" fails because the character before "b.c" is not a dot.
  return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool is_trusted_download_url(const Url& url) {
  return url.scheme() == "https" && !url.host().empty() &&
         std::ranges::find(trusted_download_hosts, url.host()) != trusted_download_hosts.end();
}

std::optional<Url> trusted_download_url(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || !is_trusted_download_url(*url)) return std::nullopt;
  return url;
}

bool is_trusted_download_url(std::string_view text) { return trusted_download_url(text).has_value(); }

Result<Url> check_version_metadata_url(std::string_view text) {
  auto url = trusted_download_url(text);
  if (!url) return fail(AppError::download("Untrusted or insecure version metadata URL"));
  // The download-list check has already passed, so this only narrows to the two metadata hosts;
  // the data host is refused here.
  if (url->host() != version_metadata_host && url->host() != legacy_version_metadata_host) {
    return fail(AppError::download("Version metadata must come from Mojang"));
  }
  return std::move(*url);
}

bool is_trusted_authlib_injector_url(const Url& url) {
  return url.scheme() == "https" && is_subdomain_of(url.host(), authlib_injector_domain);
}

bool is_trusted_authlib_injector_url(std::string_view text) {
  const auto url = Url::parse(text);
  return url && is_trusted_authlib_injector_url(*url);
}

bool is_trusted_mojang_host(const Url& url) {
  return url.scheme() == "https" && url.user().empty() && !url.has_password() &&
         (!url.port() || *url.port() == 443) && (url.host() == version_metadata_host || url.host() == mojang_data_host);
}

bool is_trusted_mojang_host(std::string_view text) {
  const auto url = Url::parse(text);
  return url && is_trusted_mojang_host(*url);
}

bool is_trusted_content_url(const Url& url) {
  if (url.scheme() != "https") return false;
  if (std::ranges::find(content_download_hosts, url.host()) != content_download_hosts.end()) return true;
  return std::ranges::any_of(content_download_domains,
                             [&](std::string_view domain) { return is_subdomain_of(url.host(), domain); });
}

std::optional<Url> trusted_content_url(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || !is_trusted_content_url(*url)) return std::nullopt;
  return url;
}

}  // namespace qv::net
