#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "download/download_job.h"
#include "fs/game_dir.h"
#include "net/connection_pool.h"
#include "net/http_client.h"

namespace qv {

// A downloaded file may be this large and no larger.
inline constexpr std::uint64_t download_max_bytes = 2'147'483'648ULL;
inline constexpr std::size_t downloads_in_flight = 8;
// Threads that drive those transfers (and decrypt their bodies) side by side.
inline constexpr std::size_t download_driving_threads = net::pooled_driving_loops;

// What the files of one install share: the client, the game directory, the
// event sink and the count of finished files.
class DownloadContext {
 public:
  DownloadContext(const net::HttpClient& client, const GameDir& game_dir, EventSink& events,
                  std::uint64_t files_total)
      : client_(client), game_dir_(game_dir), events_(events), files_total_(files_total) {}

  const net::HttpClient& client() const { return client_; }
  const GameDir& game_dir() const { return game_dir_; }

  // Queues one more finished file for its `download-progress`. The caller goes
  // straight back to its files; `send_reports` sends them one at a time, so the
  // counts reach the page in order.
  void report_finished(std::string file, std::uint64_t downloaded, std::uint64_t total, std::string_view status);

  // Sends queued reports as they come until `stop_reports`, then the rest.
  void send_reports();
  void stop_reports();

 private:
  const net::HttpClient& client_;
  const GameDir& game_dir_;
  EventSink& events_;
  std::uint64_t files_total_;
  std::mutex report_mutex_;
  std::condition_variable report_ready_;
  std::vector<Json> queued_;  // `download-progress` payloads not yet sent
  bool stopping_ = false;
  std::uint64_t files_done_ = 0;
};

// Fetches every job into the context's game directory, `downloads_in_flight` at
// a time, each streamed to a hidden sibling with its SHA-1 computed on the way,
// synced, checked and renamed over its target; a target already holding the
// expected SHA-1 is reported verified without a request. A job's checks (URL,
// folders, target) run shortly before its turn and what they find counts at its
// turn; its folders are made by the game directory's walk. The threads driving
// the transfers never touch the disk: a file's writes, sync and rename overlap
// the transfers of the next ones. Every job runs to its end; the answer is the
// failure that came first in order of completion.
Result<void> download_files(std::span<const DownloadJob> jobs, DownloadContext& context);

}  // namespace qv
