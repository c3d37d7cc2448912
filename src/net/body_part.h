#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "net/url.h"

namespace qv::net {

// The head of the answer whose body is streamed: after followed redirects, or the
// redirect answer itself when its redirect was not followed.
struct ResponseHead {
  int status = 0;
  // Content-Length as declared; nothing when the answer declared none.
  std::optional<std::uint64_t> content_length = {};
  // Names as sent; look them up with header().
  std::vector<std::pair<std::string, std::string>> headers = {};
  // The URL that gave this answer.
  Url url;
  // 1 for HTTP/1.x, 2 for HTTP/2.
  int http_major = 1;

  // The first header of that name, compared without case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// One role a transfer's body passes through, as it streams: a status check, a cap, a
// digest, a memory buffer, a file, progress. A request carries a list of parts; each
// call goes to the parts in list order, and the first error stops the transfer (no
// more bytes are read) and becomes the request's result.
class BodyPart {
 public:
  virtual ~BodyPart() = default;

  // Once, with the head of the answer, before any body byte.
  virtual Result<void> on_head(const ResponseHead& head) {
    (void)head;
    return {};
  }
  // Each chunk of the body as it arrives (bytes as sent: no decompression).
  virtual Result<void> on_data(std::string_view chunk) {
    (void)chunk;
    return {};
  }
  // Once, after the whole body arrived without error.
  virtual Result<void> on_end() { return {}; }
};

}  // namespace qv::net
