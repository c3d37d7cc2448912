#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"
#include "net/http_client.h"

namespace qv::net {

// The cap the install flow uses for metadata documents.
inline constexpr std::uint64_t metadata_max_bytes = 16 * 1024 * 1024;

struct MetadataRequest {
  std::string url;
  // Host names living as long as the program; the URL and every redirect must be on one.
  std::span<const std::string_view> allowed_hosts;
  std::uint64_t max_bytes = 0;
};

// The client settings of a catalogue document fetch (user agent "Quorvane/1.1",
// 15 s to connect, 60 s in all, redirects held to the hosts).
ClientConfig metadata_client_config(std::span<const std::string_view> allowed_hosts);

// A catalogue JSON document from an allow-listed HTTPS host, capped; a new client each call.
Result<Json> fetch_metadata_json(const MetadataRequest& request);
// The same with the client settings given (tests shorten the time-outs this way).
Result<Json> fetch_metadata_json(const MetadataRequest& request, const ClientConfig& config);

// A metadata document from a trusted download host through the caller's client, capped.
Result<Json> fetch_metadata_bytes(const HttpClient& client, std::string_view url, std::uint64_t max_bytes);

}  // namespace qv::net
