#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "net/http_client.h"

namespace qv::auth {

struct SignInTimeouts {
  // Zero: none of its own.
  std::chrono::milliseconds connect{5000};
  // For one request, from connecting until the last body byte.
  std::chrono::milliseconds total{20000};
};

// The HTTP client settings every sign-in request uses: no User-Agent, curl's own
// "Accept: */*", and no redirect followed, so a 3xx answer is judged like any other.
net::ClientConfig sign_in_client_config(const SignInTimeouts& timeouts = {});

inline constexpr std::string_view form_content_type = "Content-Type: application/x-www-form-urlencoded";
inline constexpr std::string_view json_content_type = "Content-Type: application/json";

// An application/x-www-form-urlencoded body with the fields in the order given.
std::string form_body(std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

// "https://{host}{path}" for a host of the build's tables and a fixed path.
net::Url service_url(std::string_view host, std::string_view path);

// A POST of `body` with its content type header ("Content-Type: ...").
net::Request post_request(net::Url url, std::string_view content_type_header, std::string body);

bool is_success_status(int status);

}  // namespace qv::auth
