/*
 * Helpers that sign-in requests share. service_url and form_body produce the address and body that
 * post_request wraps into a POST with one content type header. sign_in_client_config sets the
 * client's timeouts and redirect handling, and is_success_status judges the answer.
 */
#include "auth/sign_in_client.h"

#include <cstdlib>
#include <fmt/format.h>

namespace qv::auth {

net::ClientConfig sign_in_client_config(const SignInTimeouts& timeouts) {
  return net::ClientConfig{.user_agent = std::nullopt,
                           .connect_timeout = timeouts.connect,
                           .total_timeout = timeouts.total,
                           .follow_redirect = {}};
}

std::string form_body(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  auto append_encoded = [](std::string& out, std::string_view text) {
    for (unsigned char c : text) {
      // Letters, digits and *-._ pass through, a space becomes '+', and every other byte becomes
      // '%XX' in upper-case hex. So {"a b", "x&y"} gives "a+b=x%26y".
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                         c == '-' || c == '.' || c == '_';
      if (plain) out.push_back(static_cast<char>(c));
      else if (c == ' ') out.push_back('+');
      else out += fmt::format("%{:02X}", c);
    }
  };
  std::string body;
  for (const auto& [name, value] : fields) {
    // '&' goes only between fields, never before the first or after the last.
    if (!body.empty()) body.push_back('&');
    append_encoded(body, name);
    body.push_back('=');
    append_encoded(body, value);
  }
  return body;
}

net::Url service_url(std::string_view host, std::string_view path) {
  // Built from constants: a failure here is a broken build table.
  auto url = net::Url::parse(fmt::format("https://{}{}", host, path));
  if (!url) std::abort();
  return std::move(*url);
}

net::Request post_request(net::Url url, std::string_view content_type_header, std::string body) {
  return net::Request{.url = std::move(url),
                      .method = "POST",
                      .headers = {std::string(content_type_header)},
                      .body = std::move(body)};
}

// Only 200 to 299 pass, so a 3xx answer counts as a failure here.
bool is_success_status(int status) { return status >= 200 && status <= 299; }

}  // namespace qv::auth
