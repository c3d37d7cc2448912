#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"
#include "fs/safe_path.h"
#include "net/http_client.h"

namespace qv {

// Where Mojang lists its Java runtimes for every platform.
inline constexpr std::string_view java_runtime_index_url =
    "https://piston-meta.mojang.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
inline constexpr std::uint64_t java_runtime_index_max_bytes = 8 * 1024 * 1024;
inline constexpr std::uint64_t java_runtime_manifest_max_bytes = 32 * 1024 * 1024;

// The manifest chosen for a platform and major: its address and lower-case SHA-1.
struct RuntimeManifestRef {
  std::string url;
  std::string sha1;
  friend bool operator==(const RuntimeManifestRef&, const RuntimeManifestRef&) = default;
};

// A metadata document (the index or a manifest) from a trusted Mojang host,
// held in memory under `max_bytes`.
Result<std::string> fetch_java_runtime_metadata(std::string_view url, std::uint64_t max_bytes,
                                                const net::HttpClient& client);

// The latest released entry of `major` under `platform_key`, or nothing.
std::optional<RuntimeManifestRef> read_runtime_entry(const Json& index, std::string_view platform_key,
                                                     std::uint32_t major);

// A manifest key as a path of plain names inside the runtime folder.
Result<RelativePath> check_runtime_relative_path(std::string_view text);

// Network error for a 4xx or 5xx answer, worded as the HTTP client words it.
AppError http_status_error(int status, std::string_view url);

}  // namespace qv
