#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "mods/content_path.h"
#include "mods/content_progress.h"
#include "mods/file_download.h"
#include "mods/modrinth_index.h"
#include "net/http_client.h"

namespace qv {

// The most an install stages in all, and the most one of its files may have.
inline constexpr std::uint64_t kModpackStagedCap = 4'294'967'296;
inline constexpr std::uint64_t kModpackFileCap = 1'073'741'824;

// Where one pack file is fetched and how it is counted in the install.
struct PackFileFetch {
  // The file's index path with '/' separators; it names the file in every text.
  std::string key;
  // Its place in the staging folder, from refuse_symlink_path.
  const HeldEntry& destination;
  // Raised by the file's size once it is verified.
  std::uint64_t& staged_total;
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
};

// Fetches one index file from the first of its URLs that is trusted, under
// what is left of the install's budget, and checks its size (when the index
// gives one) and both digests. Gives its SHA-512.
std::expected<std::string, std::string> fetch_modpack_file(const ModrinthIndexFile& file, const PackFileFetch& fetch,
                                                           const net::HttpClient& client,
                                                           const ContentOperation& operation);

}  // namespace qv
