#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "net/url.h"

namespace qv {

// The skin client: a new one per preview, 5 s to connect and 15 s per request,
// no redirect followed by the client itself, no user agent of its own.
net::HttpClient skin_http_client();

// One GET of a skin service. An answer whose status `ends_at_head` accepts
// stops at its head (its body unread): the status and its Location come back.
// Any other answer must be 2xx ("Skin service returned HTTP {}") with a body
// of at most `cap` bytes, declared or streamed ("Skin service response is too
// large"). A transport failure is the client's own text.
struct SkinAnswer {
  int status = 0;
  std::optional<std::string> location;  // only for an answer ended at its head
  std::string body;
};
std::expected<SkinAnswer, std::string> get_skin_resource(const net::HttpClient& client, const net::Url& url,
                                                         std::uint64_t cap,
                                                         const std::function<bool(int status)>& ends_at_head);

}  // namespace qv
