/*
 * Reads the query and fragment of a parsed address through libcurl's URL handle. It also checks
 * raw address text for a scheme outside the special set, and a form-encoded query for a parameter
 * by its decoded name. form_decode and hex_value serve only that parameter check.
 */
#include "auth/url_parts.h"

#include <curl/curl.h>

#include "core/unicode_text.h"

namespace qv::auth {
namespace {

std::optional<std::string> url_part(const net::Url& url, CURLUPart part) {
  char* value = nullptr;
  // Any curl error, including a part the address lacks, gives nullopt.
  if (curl_url_get(url.handle(), part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  // The text is copied before curl_free releases the buffer curl allocated, so the caller never
  // holds curl memory.
  std::string text(value);
  curl_free(value);
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" is a space; "%XY" a byte; a "%" without two hex digits stays as it is.
std::string form_decode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the byte 'A'; i then skips both hex digits.
      decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

}  // namespace

std::optional<std::string> url_query(const net::Url& url) { return url_part(url, CURLUPART_QUERY); }

bool has_fragment(const net::Url& url) { return url_part(url, CURLUPART_FRAGMENT).has_value(); }

bool has_non_special_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view scheme = text.substr(0, colon);
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The first character must be a letter; later ones may also be digits, '+', '-' or '.'.
  if (!is_alpha(scheme.front())) return false;
  for (char c : scheme) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  // The comparison is made in lower case, so "HTTPS:x" counts as special and gives false.
  const std::string lower = ascii_lower(scheme);
  for (std::string_view special : {"http", "https", "ftp", "ws", "wss", "file"}) {
    if (lower == special) return false;
  }
  return true;
}

bool query_has_parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    // Empty pieces from "&&" or a trailing '&' are skipped.
    if (pair.empty()) continue;
    // The name is the text before the first '=', or the whole pair when it has none, decoded
    // before comparing. So "b+c=1" and "b%20c" both match "b c".
    if (form_decode(pair.substr(0, pair.find('='))) == name) return true;
  }
  return false;
}

}  // namespace qv::auth
