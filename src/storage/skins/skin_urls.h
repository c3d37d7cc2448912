#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "net/url.h"

namespace qv {

// A skin URL from a record or a profile, parsed once: the texture host's
// "http" prefix (its first occurrence) becomes "https"; then it must be https
// on the texture host or the Ely.by skin system, else "Untrusted skin URL".
std::expected<net::Url, std::string> check_skin_url(std::string_view text);

// The one redirect an Ely.by skin may take: from the skin system's "/skins/"
// to "/storage/skins/", 32 or 64 hex digits and ".png" on the Ely.by host,
// without user, port, query or fragment; fetched over https whatever the
// Location said.
std::expected<net::Url, std::string> resolve_elyby_skin_redirect(const net::Url& fetched, std::string_view location);

}  // namespace qv
