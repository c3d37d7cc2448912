/*
 * Parses URLs with curl's URL API, refuses texts a browser would read as another address, and
 * caches the parts of the resulting handle. parse_explained screens the raw text, lets curl parse
 * it and hands the handle to from_handle. from_handle lower-cases the scheme, converts the host to
 * lower-case ASCII and writes both back into the handle, and only then reads every part, so the
 * cached strings and the handle a transfer uses agree. resolve runs the same steps on a copy of an
 * existing handle.
 */
#include "net/url.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <charconv>

namespace qv::net {
namespace {

// Spaces and non-ASCII bytes outside the host are percent-encoded, as browsers do.
constexpr unsigned parse_flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

// Copies a part out of curl's allocation and frees it; an absent or failing part becomes nothing,
// so from_handle can tell an unset port or password apart.
std::optional<std::string> get_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

// The ASCII form of a host: international names through UTS #46 (non-transitional,
// which also lower-cases), plain ones lower-cased. Nothing when the name is invalid.
std::optional<std::string> ascii_host(std::string host) {
  // Pure-ASCII hosts, IPv6 literals among them, skip the IDN library and only have their case
  // lowered.
  if (std::ranges::all_of(host, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::ranges::transform(host, host.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return host;
  }
  char* converted = nullptr;
  if (idn2_to_ascii_8z(host.c_str(), &converted, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) return std::nullopt;
  std::string ascii(converted);
  idn2_free(converted);
  return ascii;
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// A host a browser also takes as written: an IPv6 literal, or a name without the
// characters a browser refuses in one ("%" and "|" among them, which curl keeps).
bool is_browser_domain(std::string_view host) {
  if (host.starts_with('[')) return true;
  return std::ranges::none_of(host, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
  });
}

// "https:/x" or "https:x" after an https address: a browser reads a path on the same
// host, curl the host x.
bool is_same_scheme_without_authority(std::string_view location, std::string_view scheme) {
  if (location.size() <= scheme.size() || location[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = location[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != scheme[i]) return false;
  }
  return !location.substr(scheme.size() + 1).starts_with("//");
}

void lower_ascii(std::string& text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
}

constexpr std::string_view kReadDifferently = "URL holds a character that browsers read differently";

}  // namespace

bool browsers_read_differently(std::string_view text) {
  // Spaces count only at the ends, since one inside is percent-encoded by parse_flags; control
  // bytes and "\" count anywhere. An empty text passes here and is left to curl.
  if (!text.empty() && (is_c0_control_or_space(text.front()) || is_c0_control_or_space(text.back()))) return true;
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\\' || byte < 0x20 || byte == 0x7f;
  });
}

void Url::HandleDeleter::operator()(CURLU* handle) const { curl_url_cleanup(handle); }

Url::Url(std::unique_ptr<CURLU, HandleDeleter> handle) : handle_(std::move(handle)) {}

Url::Url(const Url& other)
    : handle_(curl_url_dup(other.handle_.get())),
      text_(other.text_),
      scheme_(other.scheme_),
      host_(other.host_),
      user_(other.user_),
      has_password_(other.has_password_),
      port_(other.port_),
      path_(other.path_) {
  if (!handle_) throw std::bad_alloc();
}

Url& Url::operator=(const Url& other) {
  // Copies into a temporary first, so a failed duplicate throws before this object changes.
  if (this != &other) *this = Url(other);
  return *this;
}

Url::~Url() = default;

std::optional<Url> Url::parse(std::string_view text) {
  auto url = parse_explained(text);
  if (!url) return std::nullopt;
  return std::move(*url);
}

std::expected<Url, std::string> Url::parse_explained(std::string_view text) {
  std::unique_ptr<CURLU, HandleDeleter> handle(curl_url());
  if (!handle) return std::unexpected(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  // The screen sees the raw text, before curl rewrites or encodes any of it.
  if (browsers_read_differently(text)) return std::unexpected(std::string(kReadDifferently));
  const std::string owned(text);
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), parse_flags); code != CURLUE_OK)
    return std::unexpected(curl_url_strerror(code));
  auto url = from_handle(std::move(handle));
  // Every from_handle failure is reported with curl's bad-hostname text.
  if (!url) return std::unexpected(curl_url_strerror(CURLUE_BAD_HOSTNAME));
  return std::move(*url);
}

std::optional<Url> Url::resolve(std::string_view location) const {
  // A duplicate leaves this URL untouched; setting a whole URL on a handle that already holds one
  // makes curl resolve a relative location against it.
  std::unique_ptr<CURLU, HandleDeleter> handle(curl_url_dup(handle_.get()));
  if (!handle) return std::nullopt;
  if (browsers_read_differently(location) || is_same_scheme_without_authority(location, scheme_)) return std::nullopt;
  const std::string owned(location);
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), parse_flags) != CURLUE_OK) return std::nullopt;
  return from_handle(std::move(handle));
}

// Normalises the handle itself (lower-case scheme, ASCII lower-case host) so that what
// the accessors report is exactly what a transfer of this handle connects to.
std::optional<Url> Url::from_handle(std::unique_ptr<CURLU, HandleDeleter> handle) {
  Url url(std::move(handle));
  CURLU* h = url.handle_.get();
  auto scheme = get_part(h, CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  lower_ascii(*scheme);
  // Written back so the handle carries the lower-case scheme too; the flag keeps schemes curl
  // cannot fetch settable.
  if (curl_url_set(h, CURLUPART_SCHEME, scheme->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  url.scheme_ = std::move(*scheme);

  if (auto raw_host = get_part(h, CURLUPART_HOST)) {
    auto host = ascii_host(std::move(*raw_host));
    // A URL without a host leaves host_ empty. The host is screened after conversion, so the check
    // applies to the exact name written into the handle.
    if (!host || !is_browser_domain(*host)) return std::nullopt;
    if (curl_url_set(h, CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK) return std::nullopt;
    url.host_ = std::move(*host);
  }
  url.user_ = get_part(h, CURLUPART_USER).value_or("");
  url.has_password_ = get_part(h, CURLUPART_PASSWORD).has_value();
  if (auto port = get_part(h, CURLUPART_PORT)) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The digits must fill the whole port text; an overflow or a trailing character rejects the
    // URL.
    if (error != std::errc() || end != port->data() + port->size()) return std::nullopt;
    url.port_ = value;
  }
  url.path_ = get_part(h, CURLUPART_PATH).value_or("");
  // Read last, after the rewrites, so text() shows the normalised address.
  auto text = get_part(h, CURLUPART_URL);
  if (!text) return std::nullopt;
  url.text_ = std::move(*text);
  return url;
}

}  // namespace qv::net
