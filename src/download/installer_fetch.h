#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/zip_archive.h"
#include "core/app_error.h"
#include "core/json.h"
#include "net/http_client.h"

namespace qv {

inline constexpr std::uint64_t installer_max_bytes = 268'435'456;
inline constexpr std::uint64_t installer_entry_max_bytes = 16'777'216;

// GETs a loader installer into memory: a status outside 2xx, a declared or
// received length above `cap` ("{label} is too large") and a transport failure
// each end the fetch.
Result<std::string> fetch_installer_bytes(const net::HttpClient& client, const net::Url& url, std::string_view label,
                                          std::uint64_t cap);

// One entry of an installer archive parsed as JSON, its declared and its actual
// size both held to 16 MiB.
Result<Json> read_zip_entry(const archive::ZipArchive& archive, std::string_view entry_name,
                            std::string_view archive_label);

}  // namespace qv
