#pragma once

#include <span>
#include <string_view>

#include "net/http_client.h"
#include "net/url.h"

namespace qv::net {

// Redirect predicates for ClientConfig::follow_redirect: true follows the redirect,
// false makes the 3xx answer the response. The client's own hop cap applies on top.

// The target is a trusted download URL.
bool trusted_download_redirect(const Url& target, std::span<const Url> chain);
// https to one of the two official version-metadata hosts.
bool mojang_meta_redirect(const Url& target, std::span<const Url> chain);
// At most four redirects, each to https on a host of `hosts`.
bool allowed_host_redirect(const Url& target, std::span<const Url> chain, std::span<const std::string_view> hosts);
bool authlib_injector_redirect(const Url& target, std::span<const Url> chain);
bool mojang_host_redirect(const Url& target, std::span<const Url> chain);
bool content_cdn_redirect(const Url& target, std::span<const Url> chain);

// allowed_host_redirect over a host list that lives as long as the program (it is
// referenced, not copied).
RedirectPredicate redirect_policy_for_hosts(std::span<const std::string_view> hosts);

}  // namespace qv::net
