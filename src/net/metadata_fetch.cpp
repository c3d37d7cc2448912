/*
 * Fetches a JSON document over HTTPS with a byte cap, in one of two ways. fetch_metadata_json
 * checks the URL against the request's host list and builds a fresh client whose redirects are
 * held to the same hosts. fetch_metadata_bytes instead checks the URL with trusted_download_url
 * and uses the caller's client. Both paths end in fetch_capped_json, which streams the body
 * through a status check, a size cap and an in-memory sink, then parses it strictly. Each failure
 * becomes a download error, and the two paths word HTTP status failures differently.
 */
#include "net/metadata_fetch.h"

#include <algorithm>
#include <fmt/format.h>

#include "net/body_parts.h"
#include "net/reason_phrase.h"
#include "net/redirect_policies.h"
#include "net/trusted_hosts.h"

namespace qv::net {
namespace {

using namespace std::chrono_literals;

// A single message serves both the capped fetch and any later caller of this helper.
AppError too_large() { return AppError::download("Metadata response is too large"); }

Result<Json> parse_document(const std::string& bytes) {
  // Documents nested deeper than 127 levels are rejected as JSON errors rather than parsed.
  auto value = parse_json_strict(bytes, JsonLimits{.max_depth = 127});
  if (!value) return fail(AppError::json(value.error().display()));
  return std::move(*value);
}

// GET the URL, require 2xx, cap the body and parse it.
Result<Json> fetch_capped_json(const HttpClient& client, const Url& url, std::uint64_t max_bytes,
                               std::function<AppError(int)> status_failure) {
  // The parts run in list order and stop at the first error, so a non-2xx head fails here before
  // the cap or the sink sees it.
  RequireSuccess success(std::move(status_failure));
  ByteCap cap(max_bytes, too_large(), AppError::download("Metadata size overflow"));
  MemorySink sink;
  // The head itself is discarded; only its error matters, and the body comes from the sink.
  auto head = client.send(Request{.url = url}, {&success, &cap, &sink});
  if (!head) return fail(std::move(head.error()));
  return parse_document(sink.bytes());
}

}  // namespace

ClientConfig metadata_client_config(std::span<const std::string_view> allowed_hosts) {
  return ClientConfig{
      .user_agent = "Quorvane/1.1",
      .connect_timeout = 15s,
      .total_timeout = 60s,
      .follow_redirect = redirect_policy_for_hosts(allowed_hosts),
  };
}

Result<Json> fetch_metadata_json(const MetadataRequest& request) {
  return fetch_metadata_json(request, metadata_client_config(request.allowed_hosts));
}

Result<Json> fetch_metadata_json(const MetadataRequest& request, const ClientConfig& config) {
  const auto url = Url::parse(request.url);
  if (!url) return fail(AppError::download("Invalid metadata URL"));
  // The host must match an allow-list entry exactly, and an empty host is refused even if the list
  // holds an empty entry.
  if (url->scheme() != "https" || url->host().empty() ||
      std::ranges::find(request.allowed_hosts, url->host()) == request.allowed_hosts.end()) {
    return fail(AppError::download("Metadata URL is not an approved HTTPS endpoint"));
  }
  // A new client per call means its connection pool is not shared with other fetches.
  const HttpClient client(config);
  return fetch_capped_json(client, *url, request.max_bytes, [](int status) {
    return AppError::download(fmt::format("Metadata request failed with HTTP {}", status_text(status)));
  });
}

Result<Json> fetch_metadata_bytes(const HttpClient& client, std::string_view url_text, std::uint64_t max_bytes) {
  const auto url = trusted_download_url(url_text);
  // The rejected URL text is echoed into the message.
  if (!url) return fail(AppError::download(fmt::format("Untrusted or insecure metadata URL: {}", url_text)));
  return fetch_capped_json(client, *url, max_bytes, [](int status) {
    return AppError::download(fmt::format("HTTP {} while downloading metadata", status_text(status)));
  });
}

}  // namespace qv::net
