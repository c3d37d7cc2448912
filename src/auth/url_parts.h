#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/url.h"

namespace qv::auth {

// The parts of a parsed address that net::Url has no accessor for, read from the very
// handle that is checked and fetched.

// The query without its "?"; nothing when the address has none ("?" alone is an empty query).
std::optional<std::string> url_query(const net::Url& url);
bool has_fragment(const net::Url& url);

// Whether the text begins with a URL scheme of the kind that a browser's URL parser
// takes with any rest ("mailto:x"), which net::Url does not parse; the special schemes
// need an authority it checks.
bool has_non_special_scheme(std::string_view text);

// Whether an application/x-www-form-urlencoded query holds a parameter whose decoded
// name is `name`.
bool query_has_parameter(std::string_view query, std::string_view name);

}  // namespace qv::auth
