/*
 * Decides which skin addresses may be fetched: a profile's URL must be HTTPS on the texture host
 * or the Ely.by skin system, and an Ely.by redirect is accepted only to a stored skin PNG on its
 * storage host, then rebuilt over HTTPS.
 */
#include "storage/skins/skin_urls.h"

#include <fmt/format.h>

#include <algorithm>

#include "storage/skins/skin_hosts.h"

namespace qv {
namespace {

constexpr std::string_view kStoragePrefix = "/storage/skins/";
constexpr std::string_view kPngSuffix = ".png";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_stored_skin_path(std::string_view path) {
  if (!path.starts_with(kStoragePrefix) || !path.ends_with(kPngSuffix)) return false;
  const std::string_view digits =
      path.substr(kStoragePrefix.size(), path.size() - kStoragePrefix.size() - kPngSuffix.size());
  // Example: "/storage/skins/" plus 32 or 64 hex digits plus ".png" passes; any other length or
  // character fails.
  return (digits.size() == 32 || digits.size() == 64) && std::ranges::all_of(digits, is_hex_digit);
}

bool has_no_port(const net::Url& url) {
  if (!url.port()) return true;
  // A port equal to the scheme's own counts as none.
  return (url.scheme() == "https" && *url.port() == 443) || (url.scheme() == "http" && *url.port() == 80);
}

}  // namespace

std::expected<net::Url, std::string> check_skin_url(std::string_view text) {
  std::string upgraded(text);
  const std::string insecure = fmt::format("http://{}/", kTextureHost);
  // Only the first occurrence is rewritten, so a plain-HTTP texture URL is fetched over HTTPS
  // rather than refused.
  if (auto at = upgraded.find(insecure); at != std::string::npos)
    upgraded.replace(at, insecure.size(), fmt::format("https://{}/", kTextureHost));
  auto url = net::Url::parse(upgraded);
  if (!url) return std::unexpected(std::string("Invalid skin URL"));
  if (url->scheme() != "https" || (url->host() != kTextureHost && url->host() != kSkinSystemHost))
    return std::unexpected(std::string("Untrusted skin URL"));
  return std::move(*url);
}

std::expected<net::Url, std::string> resolve_elyby_skin_redirect(const net::Url& fetched, std::string_view location) {
  // Only a fetch of a "/skins/" path on the skin system may be redirected.
  if (fetched.scheme() != "https" || fetched.host() != kSkinSystemHost || !fetched.path().starts_with("/skins/"))
    return std::unexpected(std::string("Unexpected Ely.by skin redirect source"));
  auto target = net::Url::parse(location);
  if (!target) return std::unexpected(std::string("Invalid Ely.by skin redirect"));
  const std::string& path = target->path();
  // The length test keeps prefix and suffix from overlapping, so the span taken between them in
  // is_stored_skin_path never has negative length.
  if (!path.starts_with(kStoragePrefix) || !path.ends_with(kPngSuffix) ||
      path.size() < kStoragePrefix.size() + kPngSuffix.size())
    return std::unexpected(std::string("Unexpected Ely.by skin redirect path"));
  // A query or fragment shows in the text as given; the parsed path never holds "?" or "#".
  const bool trusted = (target->scheme() == "https" || target->scheme() == "http") &&
                       target->host() == kElybyStorageHost && target->user().empty() && !target->has_password() &&
                       has_no_port(*target) && location.find_first_of("?#") == std::string_view::npos &&
                       is_stored_skin_path(path);
  if (!trusted) return std::unexpected(std::string("Untrusted Ely.by skin redirect"));
  auto secure = net::Url::parse(fmt::format("https://{}{}", kElybyStorageHost, path));
  if (!secure) return std::unexpected(std::string("Cannot use HTTPS for Ely.by skin redirect"));
  return std::move(*secure);
}

}  // namespace qv
