#include "net/url.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <charconv>

namespace qv::net {
namespace {

// Spaces and non-ASCII bytes outside the host are percent-encoded, as browsers do.
constexpr unsigned parse_flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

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

void lower_ascii(std::string& text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
}

}  // namespace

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
  const std::string owned(text);
  if (owned.find('\0') != std::string::npos) return std::unexpected(curl_url_strerror(CURLUE_MALFORMED_INPUT));
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), parse_flags); code != CURLUE_OK)
    return std::unexpected(curl_url_strerror(code));
  auto url = from_handle(std::move(handle));
  if (!url) return std::unexpected(curl_url_strerror(CURLUE_BAD_HOSTNAME));
  return std::move(*url);
}

std::optional<Url> Url::resolve(std::string_view location) const {
  std::unique_ptr<CURLU, HandleDeleter> handle(curl_url_dup(handle_.get()));
  if (!handle) return std::nullopt;
  const std::string owned(location);
  if (owned.find('\0') != std::string::npos) return std::nullopt;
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
  if (curl_url_set(h, CURLUPART_SCHEME, scheme->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  url.scheme_ = std::move(*scheme);

  if (auto raw_host = get_part(h, CURLUPART_HOST)) {
    auto host = ascii_host(std::move(*raw_host));
    if (!host) return std::nullopt;
    if (curl_url_set(h, CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK) return std::nullopt;
    url.host_ = std::move(*host);
  }
  url.user_ = get_part(h, CURLUPART_USER).value_or("");
  url.has_password_ = get_part(h, CURLUPART_PASSWORD).has_value();
  if (auto port = get_part(h, CURLUPART_PORT)) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (error != std::errc() || end != port->data() + port->size()) return std::nullopt;
    url.port_ = value;
  }
  url.path_ = get_part(h, CURLUPART_PATH).value_or("");
  auto text = get_part(h, CURLUPART_URL);
  if (!text) return std::nullopt;
  url.text_ = std::move(*text);
  return url;
}

}  // namespace qv::net
