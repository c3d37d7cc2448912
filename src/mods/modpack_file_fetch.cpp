/*
 * Downloads one modpack index file and verifies it. fetch_modpack_file takes the first download
 * URL that trusted_content_url accepts, streams the body through download_modpack_file with a
 * status check and a byte limit drawn from the install's remaining budget, then compares size and
 * both digests with the index. Only a verified file raises staged_total, which PackFileFetch holds
 * by reference so the caller's count grows across files.
 */
#include "mods/modpack_file_fetch.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>

#include "mods/file_hash.h"
#include "net/body_parts.h"
#include "net/reason_phrase.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

constexpr std::string_view kFilesMessage = "Скачивание файлов модпака";

// Returns the first accepted URL only; later entries are not tried, even when that one fails to
// download.
std::optional<net::Url> first_trusted_url(const std::vector<std::string>& downloads) {
  for (const auto& text : downloads)
    if (auto url = net::trusted_content_url(text)) return url;
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> fetch_modpack_file(const ModrinthIndexFile& file, const PackFileFetch& fetch,
                                                           const net::HttpClient& client,
                                                           const ContentOperation& operation) {
  const std::string& key = fetch.key;
  auto url = first_trusted_url(file.downloads);
  if (!url) return std::unexpected(fmt::format("No trusted HTTPS download URL for {}", key));

  net::RequireSuccess success([&key](int status) {
    return AppError::message(fmt::format("Failed to download {}: HTTP {}", key, net::status_text(status)));
  });
  net::BodyPart* const checks[] = {&success};
  // Example: with 3.5 GiB staged already, the overall cap leaves 512 MiB, below the 1 GiB file
  // cap, so this file may be at most 512 MiB.
  const std::uint64_t limit = std::min(kModpackFileCap, kModpackStagedCap - fetch.staged_total);
  const DownloadProgress progress(operation, ContentProgress{.phase = "files",
                                                             .message = kFilesMessage,
                                                             .files_done = fetch.files_done,
                                                             .files_total = fetch.files_total,
                                                             .current_file = key});
  auto fetched = download_modpack_file(client, *url, checks, fetch.destination.dir, fetch.destination.name, limit,
                                       progress, [&key](std::string_view error) {
                                         return fmt::format("Failed to download {}: {}", key, error);
                                       });
  if (!fetched) return std::unexpected(std::move(fetched.error()));

  // An index without file_size skips this check; the digest comparison still runs.
  if (file.file_size && *file.file_size != fetched->size) return std::unexpected("Size mismatch for " + key);
  if (!same_digest(fetched->sha1, file.hashes.sha1) || !same_digest(fetched->sha512, file.hashes.sha512))
    return std::unexpected("Hash mismatch for " + key);
  // Raised only after both checks pass, so a refused file takes nothing from the budget.
  fetch.staged_total += fetched->size;
  return std::move(fetched->sha512);
}

}  // namespace qv
