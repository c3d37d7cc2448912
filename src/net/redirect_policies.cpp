/*
 * Provides redirect predicates for ClientConfig::follow_redirect, most of them thin wrappers over
 * the trusted-host checks that ignore the chain. allowed_host_redirect alone reads the chain, to
 * cap the hops, and redirect_policy_for_hosts binds it to one host list. That list is held by its
 * span view, so it must outlive every client built with it.
 */
#include "net/redirect_policies.h"

#include <algorithm>

#include "net/trusted_hosts.h"

namespace qv::net {

bool trusted_download_redirect(const Url& target, std::span<const Url>) { return is_trusted_download_url(target); }

bool mojang_meta_redirect(const Url& target, std::span<const Url>) {
  return target.scheme() == "https" &&
         (target.host() == version_metadata_host || target.host() == legacy_version_metadata_host);
}

bool allowed_host_redirect(const Url& target, std::span<const Url> chain, std::span<const std::string_view> hosts) {
  // The chain holds the original URL plus each hop already followed. The first redirect sees size
  // 1, so a fifth redirect sees size 5 and is refused.
  if (chain.size() > 4) return false;
  if (target.scheme() != "https" || target.host().empty()) return false;
  return std::ranges::find(hosts, target.host()) != hosts.end();
}

bool authlib_injector_redirect(const Url& target, std::span<const Url>) {
  return is_trusted_authlib_injector_url(target);
}

bool mojang_host_redirect(const Url& target, std::span<const Url>) { return is_trusted_mojang_host(target); }

bool content_cdn_redirect(const Url& target, std::span<const Url>) { return is_trusted_content_url(target); }

RedirectPredicate redirect_policy_for_hosts(std::span<const std::string_view> hosts) {
  // The lambda copies only the span, a pointer and a length; the host strings themselves are not
  // copied.
  return [hosts](const Url& target, std::span<const Url> chain) { return allowed_host_redirect(target, chain, hosts); };
}

}  // namespace qv::net
