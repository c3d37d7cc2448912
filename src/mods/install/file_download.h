#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "fs/safe_path.h"
#include "fs/unique_fd.h"
#include "mods/held_dir.h"
#include "mods/install/content_client.h"
#include "mods/install/content_progress.h"
#include "mods/install/stream_digests.h"
#include "net/body_parts.h"

namespace qv {

// What a finished download gives: lower-case hex digests and the byte count.
struct DownloadedFile {
  std::string sha1;
  std::string sha512;
  std::uint64_t size = 0;
};

// Streams an answer's body into the new file `name` of `folder`: created only
// when nothing is there, written through an 8 KiB buffer, digested with SHA-1
// and SHA-512 on the way, at most `limit` bytes ("Response exceeds {} byte
// limit", checked on the declared length before the file exists and on every
// chunk before it is written). Writing out to disk starts as the body ends;
// the caller syncs before it relies on the file.
class FileDownload final : public net::BodyPart {
 public:
  FileDownload(const HeldDir& folder, SafeName name, std::uint64_t limit, DownloadProgress progress);

  Result<void> on_head(const net::ResponseHead& head) override;
  Result<void> on_data(std::string_view chunk) override;
  Result<void> on_end() override;

  // Whether this download made the file (and so may remove it).
  bool created() const { return static_cast<bool>(file_) || finished_; }
  DownloadedFile result() const { return result_; }

 private:
  Result<void> flush_buffer();

  const HeldDir& folder_;
  SafeName name_;
  std::uint64_t limit_;
  DownloadProgress progress_;
  UniqueFd file_;
  bool finished_ = false;
  std::string buffer_;
  std::uint64_t received_ = 0;
  StreamDigests digests_;
  DownloadedFile result_;
};

// Fetches `url` through `checks` (the caller's status checks) into the new
// file `name` of `folder` with FileDownload; on any failure the partial file
// is removed and the failure's text returned.
std::expected<DownloadedFile, std::string> download_modpack_file(const net::HttpClient& client, const net::Url& url,
                                                                 std::span<net::BodyPart* const> checks,
                                                                 const HeldDir& folder, const SafeName& name,
                                                                 std::uint64_t limit, DownloadProgress progress,
                                                                 const NoResponseText& no_response);

// The command's world or modpack archive: `url` fetched through the command's
// answer checks into the new file `name` of the game directory, at most
// kContentDownloadCap bytes, with "download" events labelled `message` and the
// command's file name.
std::expected<void, std::string> download_content_archive(const ContentOperation& operation,
                                                          const net::HttpClient& client, const net::Url& url,
                                                          const HeldDir& game_root, const SafeName& name,
                                                          std::string_view message, const SafeName& filename);

}  // namespace qv
