/*
 * Fetches a modpack's index files one after another into a staging folder. fetch_modpack_files
 * drives net::run_parallel with one slot: its start step has PackFileTransfer::prepare resolve the
 * URL, the destination under `files` and the byte limit, then hands out the transfer; its done
 * step has finish check size and digests, adds the size to staged_total and reports key and
 * SHA-512. `current` is the one transfer the two steps share, and `failure` keeps the first error
 * text.
 */
#include "mods/modpacks/modpack_file_fetch.h"

#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <optional>

#include "mods/content_path.h"
#include "mods/file_hash.h"
#include "mods/install/content_client.h"
#include "mods/install/file_download.h"
#include "net/body_parts.h"
#include "net/parallel.h"
#include "net/reason_phrase.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

constexpr std::string_view kFilesMessage = "Скачивание файлов модпака";

std::optional<net::Url> first_trusted_url(const std::vector<std::string>& downloads) {
  for (const auto& text : downloads)
    if (auto url = net::trusted_content_url(text)) return url;
  return std::nullopt;
}

// One pack file's transfer, made right before it starts and judged once it ended.
class PackFileTransfer {
 public:
  static std::expected<std::unique_ptr<PackFileTransfer>, std::string> prepare(
      const PackFileToFetch& item, const HeldDir& files, std::uint64_t staged_total, std::uint64_t files_done,
      std::uint64_t files_total, const ContentOperation& operation) {
    // Only the first trusted URL is used; no other is tried if it fails.
    auto url = first_trusted_url(item.file->downloads);
    if (!url) return std::unexpected(fmt::format("No trusted HTTPS download URL for {}", item.key));
    // MissingFolders::Create makes the key's parent folders inside the staging folder; a path
    // through a link is refused.
    auto destination = refuse_symlink_path(files, item.key, MissingFolders::Create);
    if (!destination) return std::unexpected(std::move(destination.error()));
    // Example: with 3.5 GiB staged, the overall cap leaves 512 MiB, below the 1 GiB file cap, so
    // 512 MiB is this file's limit.
    const std::uint64_t limit = std::min(kModpackFileCap, kModpackStagedCap - staged_total);
    const ContentProgress labels{.phase = "files",
                                 .message = kFilesMessage,
                                 .files_done = files_done,
                                 .files_total = files_total,
                                 .current_file = item.key};
    // The object lives on the heap and never moves, because its members point at each other:
    // success_ captures this and transfer_ holds the addresses of head_, success_ and download_.
    // The constructor is private, so new is used in place of make_unique.
    return std::unique_ptr<PackFileTransfer>(
        new PackFileTransfer(item, std::move(*url), std::move(*destination), limit, DownloadProgress(operation, labels)));
  }

  net::Transfer& transfer() { return transfer_; }

  // Gives the file's SHA-512 and size once it proved to be what the index says.
  std::expected<DownloadedFile, std::string> finish(const Result<net::ResponseHead>& result) {
    if (!result) {
      // A file the download created is unlinked, so a failed transfer leaves no partial file in
      // staging.
      if (download_.created()) ::unlinkat(destination_.dir.fd.get(), destination_.name.c_str(), 0);
      return std::unexpected(content_transfer_error(result.error(), head_, [this](std::string_view error) {
        return fmt::format("Failed to download {}: {}", item_.key, error);
      }));
    }
    // A missing file_size skips the size check; both digests are compared in every case that gets
    // here.
    DownloadedFile fetched = download_.result();
    const ModrinthIndexFile& file = *item_.file;
    if (file.file_size && *file.file_size != fetched.size) return std::unexpected("Size mismatch for " + item_.key);
    if (!same_digest(fetched.sha1, file.hashes.sha1) || !same_digest(fetched.sha512, file.hashes.sha512))
      return std::unexpected("Hash mismatch for " + item_.key);
    return fetched;
  }

 private:
  // Members initialise in declaration order, so destination_ is set before download_ takes its dir
  // and name, and head_, success_ and download_ exist before transfer_ takes their addresses.
  PackFileTransfer(const PackFileToFetch& item, net::Url url, HeldEntry destination, std::uint64_t limit,
                   DownloadProgress progress)
      : item_(item),
        destination_(std::move(destination)),
        success_([this](int status) {
          return AppError::message(fmt::format("Failed to download {}: HTTP {}", item_.key, net::status_text(status)));
        }),
        download_(destination_.dir, destination_.name, limit, progress),
        transfer_{net::Request{.url = std::move(url)}, {&head_, &success_, &download_}} {}

  const PackFileToFetch& item_;
  HeldEntry destination_;
  HeadSeen head_;
  net::RequireSuccess success_;
  FileDownload download_;
  net::Transfer transfer_;
};

}  // namespace

std::expected<void, std::string> fetch_modpack_files(
    std::span<const PackFileToFetch> list, const HeldDir& files, const net::HttpClient& client,
    std::uint64_t& staged_total, const ContentOperation& operation,
    const std::function<void(const std::string& key, std::string sha512)>& fetched) {
  std::unique_ptr<PackFileTransfer> current;
  std::optional<std::string> failure;
  // One transfer in flight at a time, on one connection cache: strictly one after another.
  net::run_parallel(
      client, list.size(), 1,
      [&](std::size_t index) -> Result<net::Transfer*> {
        // With one transfer at a time, staged_total here already counts every file verified
        // before, and the index doubles as the number of files done.
        auto prepared = PackFileTransfer::prepare(list[index], files, staged_total, index, list.size(), operation);
        if (!prepared) return fail(AppError::message(std::move(prepared.error())));
        current = std::move(*prepared);
        return &current->transfer();
      },
      [&](std::size_t index, const Result<net::ResponseHead>& result) {
        // An empty `current` means the start step gave no transfer, so the result's error text
        // becomes the failure.
        if (!current) {
          failure = result.error().text;
          return false;
        }
        auto verified = current->finish(result);
        // Cleared whatever the outcome, so the next start step begins with no leftover transfer.
        current.reset();
        if (!verified) {
          failure = std::move(verified.error());
          return false;
        }
        // The budget grows only by verified files, and before `fetched` is told, so the next
        // prepare sees it.
        staged_total += verified->size;
        fetched(list[index].key, std::move(verified->sha512));
        return true;
      });
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace qv
