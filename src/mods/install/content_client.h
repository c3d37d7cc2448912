#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "net/body_part.h"
#include "net/http_client.h"
#include "net/url.h"

namespace qv {

// The most bytes one catalogue file, world package or modpack archive may have.
inline constexpr std::uint64_t kContentDownloadCap = 838'860'800;

// The content client: the site user agent, redirects only to trusted content
// URLs (at most ten), and limits on connecting, on stalls and on trickling.
net::ClientConfig content_client_config();

// The command's checks of its answer, before any body byte: a 2xx status
// ("Download failed with status code: {}") and a declared length within
// kContentDownloadCap ("File too large ({} MB > 800 MB limit)").
class ContentResponseCheck final : public net::BodyPart {
 public:
  Result<void> on_head(const net::ResponseHead& head) override;
};

// How a caller words a request that got no answer, from the client's text.
using NoResponseText = std::function<std::string(std::string_view client_error)>;

// "Network request failed: {}", the command's own wording.
std::string network_request_failed(std::string_view client_error);

// Notes that an answer's head arrived, so that a transport failure after it is
// worded as one of the body. Goes first in a transfer's parts.
class HeadSeen final : public net::BodyPart {
 public:
  Result<void> on_head(const net::ResponseHead&) override {
    seen = true;
    return {};
  }
  bool seen = false;
};

// A failed transfer's text: a part's own text as it is; a transport failure
// before the answer's head worded by `no_response`, after it
// "Download stream error: {}".
std::string content_transfer_error(const AppError& error, const HeadSeen& head, const NoResponseText& no_response);

// Sends a GET for `url` and streams the answer through `parts`. A part's
// failure is its text; a transfer that fails before the answer's head is
// worded by `no_response`, one that fails after it is
// "Download stream error: {}".
std::expected<net::ResponseHead, std::string> stream_content(const net::HttpClient& client, const net::Url& url,
                                                             std::span<net::BodyPart* const> parts,
                                                             const NoResponseText& no_response);

}  // namespace qv
