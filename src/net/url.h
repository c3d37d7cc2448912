#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct Curl_URL CURLU;

namespace qv::net {

// Whether a browser's URL parser (WHATWG) and curl's could read the text as different
// addresses: a "\" (a browser ends the host of an https address there, curl reads it
// into the user name), a tab, line feed or other control character (a browser drops or
// escapes them, curl refuses them), or a space at either end (a browser strips it).
bool browsers_read_differently(std::string_view text);

// A URL parsed once by curl's URL parser, with the scheme and host lower-cased and an
// international host in its ASCII (punycode) form; spaces and non-ASCII bytes elsewhere are percent-encoded. The same parsed handle is what the
// checks look at and what a transfer fetches (CURLOPT_CURLU), so a text that different
// parsers would read differently can never be checked as one host and fetched from another.
// A text that a browser would read differently never parses, so a host that passes a
// check is also the host a player's browser opens from the same text.
class Url {
 public:
  // Nothing when the text is not an absolute URL. Any scheme parses; callers test it.
  static std::optional<Url> parse(std::string_view text);
  // The same, or why the text is not one (the URL parser's own words).
  static std::expected<Url, std::string> parse_explained(std::string_view text);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept = default;
  Url& operator=(Url&&) noexcept = default;
  ~Url();

  // A redirect's Location resolved against this URL; nothing when it does not parse
  // or a browser would read it differently.
  std::optional<Url> resolve(std::string_view location) const;

  const std::string& text() const { return text_; }      // the normalised whole URL
  const std::string& scheme() const { return scheme_; }  // lower case, e.g. "https"
  const std::string& host() const { return host_; }      // lower case ASCII; empty when none
  const std::string& user() const { return user_; }      // empty when none
  bool has_password() const { return has_password_; }
  std::optional<unsigned> port() const { return port_; }  // only when written in the URL
  const std::string& path() const { return path_; }      // "/" at least for http(s)

  // The parsed handle for CURLOPT_CURLU; owned by this object.
  CURLU* handle() const { return handle_.get(); }

 private:
  struct HandleDeleter {
    void operator()(CURLU* handle) const;
  };
  explicit Url(std::unique_ptr<CURLU, HandleDeleter> handle);
  static std::optional<Url> from_handle(std::unique_ptr<CURLU, HandleDeleter> handle);

  std::unique_ptr<CURLU, HandleDeleter> handle_;
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::string user_;
  bool has_password_ = false;
  std::optional<unsigned> port_;
  std::string path_;
};

}  // namespace qv::net
