#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "net/body_part.h"
#include "net/test_seam.h"
#include "net/url.h"

namespace qv::net {

class ConnectionPool;

// Decides whether a redirect answer is followed. `target` is the Location already
// resolved against the URL that answered; `chain` holds the URLs requested so far in
// this request: first the caller's URL, last the one that answered with this redirect.
// Must not block.
using RedirectPredicate = std::function<bool(const Url& target, std::span<const Url> chain)>;

// No request follows more redirects than this, whatever its predicate says.
inline constexpr std::size_t max_redirects = 10;

struct ClientConfig {
  // The User-Agent header; nothing sends none.
  std::optional<std::string> user_agent = {};
  // Zero: curl's default.
  std::chrono::milliseconds connect_timeout{0};
  // From the start of connecting until the last body byte, across every redirect hop.
  // Zero: none.
  std::chrono::milliseconds total_timeout{0};
  // A transfer that receives nothing for this long (from the start of a hop, or
  // since its last byte) ends with a Network error, so a server that stops
  // sending cannot hold it until the total time-out. Zero: none.
  std::chrono::milliseconds stall_limit{30'000};
  // A transfer that averages fewer than `low_speed_bytes` a second over
  // `low_speed_time` ends with a Network error, so a server that trickles bytes cannot
  // hold it either. Zero time: none.
  std::uint32_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // Empty: redirects are never followed (the 3xx answer is the response).
  RedirectPredicate follow_redirect = {};
};

struct Request {
  Url url;
  std::string method = "GET";
  // Extra header lines, "Name: value".
  std::vector<std::string> headers = {};
  // Sent as the request body when present.
  std::optional<std::string> body = {};
};

// An HTTPS-only client over libcurl. Redirects are followed here, never by curl: the
// Location is resolved against the URL that answered, judged by the predicate (and the
// hop cap), then requested within the rest of the time budget. 301, 302 and 303 turn a
// request with a body into a GET, as browsers do. No automatic decompression: parts see
// the bytes as sent. Cheap to copy: the copies share one pool, so later requests reuse
// the connections, TLS sessions, DNS answers and CA store of earlier ones.
class HttpClient {
 public:
  // Takes the test seam as it is now.
  explicit HttpClient(ClientConfig config);
  ConnectionPool& pool() const { return *pool_; }

  const ClientConfig& config() const { return config_; }
  const TestSeam& seam() const { return seam_; }

  // Sends the request and streams the final answer through `parts` (see BodyPart).
  // Whatever the status, the head goes to the parts; a status check is a part.
  // Transport failures, time-outs and a curl that cannot start: Network with curl's text.
  // A part's error: that error, as is.
  Result<ResponseHead> send(const Request& request, std::span<BodyPart* const> parts) const;
  Result<ResponseHead> send(const Request& request, std::initializer_list<BodyPart*> parts) const {
    return send(request, std::span<BodyPart* const>(parts.begin(), parts.size()));
  }

 private:
  ClientConfig config_;
  TestSeam seam_;
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace qv::net
