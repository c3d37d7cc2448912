/*
 * Streams one HTTP body into a newly created file through an 8 KiB buffer, feeding SHA-1 and
 * SHA-512 digests on the way, and records size and digests when the body ends.
 * download_modpack_file places the caller's checks ahead of the FileDownload in the parts list. On
 * a failed transfer it unlinks the file only if this download created it. download_content_archive
 * wraps it for the command's single archive.
 */
#include "mods/install/file_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <vector>

#include "fs/dir_ops.h"

namespace qv {
namespace {

constexpr std::size_t kWriteBuffer = 8192;

AppError over_limit(std::uint64_t limit) {
  return AppError::message(fmt::format("Response exceeds {} byte limit", limit));
}

// Keeps only the error's text and drops its kind.
AppError os_failure(const AppError& error) { return AppError::message(error.text); }

}  // namespace

FileDownload::FileDownload(const HeldDir& folder, SafeName name, std::uint64_t limit, DownloadProgress progress)
    : folder_(folder), name_(std::move(name)), limit_(limit), progress_(progress) {
  buffer_.reserve(kWriteBuffer);
}

Result<void> FileDownload::on_head(const net::ResponseHead& head) {
  // A declared length over the limit fails before create_file_exclusive, so no file is left to
  // clean up.
  if (head.content_length && *head.content_length > limit_) return fail(over_limit(limit_));
  auto file = create_file_exclusive(folder_.fd.get(), name_);
  if (!file)
    return fail(AppError::message(
        fmt::format("Failed to create {}: {}", (folder_.path / name_.text()).string(), file.error().text)));
  file_ = std::move(*file);
  progress_.start(head.content_length);
  return {};
}

Result<void> FileDownload::on_data(std::string_view chunk) {
  // Written as limit_ - received_ so the sum cannot overflow, since received_ never passes limit_.
  // Example: limit 100, received 90, a 20-byte chunk fails because 20 > 10, and none of it is
  // written.
  if (chunk.size() > limit_ - received_) return fail(over_limit(limit_));
  received_ += chunk.size();
  // Flushing first keeps bytes in arrival order even when the next chunk bypasses the buffer.
  // Example: with 6000 bytes buffered, a 3000-byte chunk flushes the 6000 and is then buffered,
  // while a 9000-byte chunk is written directly after the flush.
  if (buffer_.size() + chunk.size() > kWriteBuffer) {
    if (auto flushed = flush_buffer(); !flushed) return flushed;
  }
  if (chunk.size() >= kWriteBuffer) {
    if (auto written = write_all(file_.get(), chunk); !written) return fail(os_failure(written.error()));
  } else {
    buffer_.append(chunk);
  }
  digests_.add(chunk);
  progress_.after_chunk(received_);
  return {};
}

Result<void> FileDownload::on_end() {
  if (auto flushed = flush_buffer(); !flushed) return flushed;
  // Writing to disk starts now, while the next file downloads; the install
  // syncs its staging once before anything is moved in.
  (void)::sync_file_range(file_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  progress_.finish(received_);
  auto [sha1, sha512] = digests_.finish();
  result_ = DownloadedFile{std::move(sha1), std::move(sha512), received_};
  finished_ = true;
  // Closing the descriptor leaves the file on disk; finished_ keeps created() true afterwards, so
  // a later failure of the transfer can still remove it.
  file_.reset();
  return {};
}

Result<void> FileDownload::flush_buffer() {
  if (buffer_.empty()) return {};
  auto written = write_all(file_.get(), buffer_);
  buffer_.clear();
  if (!written) return fail(os_failure(written.error()));
  return {};
}

std::expected<DownloadedFile, std::string> download_modpack_file(const net::HttpClient& client, const net::Url& url,
                                                                 std::span<net::BodyPart* const> checks,
                                                                 const HeldDir& folder, const SafeName& name,
                                                                 std::uint64_t limit, DownloadProgress progress,
                                                                 const NoResponseText& no_response) {
  FileDownload file(folder, name, limit, progress);
  std::vector<net::BodyPart*> parts(checks.begin(), checks.end());
  parts.push_back(&file);
  auto head = stream_content(client, url, parts, no_response);
  if (!head) {
    // created() is false when the failure came before this part made the file, for example a name
    // already taken, so a file it did not make is never unlinked.
    if (file.created()) ::unlinkat(folder.fd.get(), name.c_str(), 0);
    return std::unexpected(std::move(head.error()));
  }
  return file.result();
}

std::expected<void, std::string> download_content_archive(const ContentOperation& operation,
                                                          const net::HttpClient& client, const net::Url& url,
                                                          const HeldDir& game_root, const SafeName& name,
                                                          std::string_view message, const SafeName& filename) {
  ContentResponseCheck check;
  net::BodyPart* const checks[] = {&check};
  const DownloadProgress progress(operation, ContentProgress{.phase = "download",
                                                             .message = message,
                                                             .files_done = 0,
                                                             .files_total = 1,
                                                             .current_file = filename.text()});
  auto downloaded = download_modpack_file(client, url, checks, game_root, name, kContentDownloadCap, progress,
                                          network_request_failed);
  // Only success matters here; the digests and the size are dropped.
  if (!downloaded) return std::unexpected(std::move(downloaded.error()));
  return {};
}

}  // namespace qv
