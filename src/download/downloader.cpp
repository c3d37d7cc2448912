#include "download/downloader.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "download/download_events.h"
#include "download/fetch_job.h"
#include "download/held_folders.h"
#include "download/present_files.h"
#include "download/worker_pool.h"

namespace qv {
namespace {

// Starts, writes and hashes of present files; never fewer than the transfers they serve.
std::size_t file_worker_count() { return std::max<std::size_t>(downloads_in_flight, std::thread::hardware_concurrency()); }

// Syncs of finished files side by side, as many as the transfers.
constexpr std::size_t flush_worker_count = downloads_in_flight;

// Jobs whose checks may run before their turn: those of the next round of transfers.
constexpr std::size_t starts_ahead = 2 * downloads_in_flight;

}  // namespace

void DownloadContext::report_finished(std::string file, std::uint64_t downloaded, std::uint64_t total,
                                      std::string_view status) {
  Json payload = download_progress_payload(DownloadProgress{
      .file = std::move(file),
      .downloaded = downloaded,
      .total = total,
      .speed_kbps = 0.0,
      .files_done = 0,
      .files_total = files_total_,
      .status = std::string(status),
  });
  bool was_empty = false;
  {
    std::lock_guard lock(report_mutex_);
    was_empty = queued_.empty();
    queued_.push_back(std::move(payload));
  }
  if (was_empty) report_ready_.notify_one();
}

void DownloadContext::send_reports() {
  std::vector<Json> batch;
  std::unique_lock lock(report_mutex_);
  while (true) {
    report_ready_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) {
      stopping_ = false;  // ready for the next run
      return;
    }
    batch.clear();
    batch.swap(queued_);
    lock.unlock();
    // Sent outside the lock: the sink may be slow, and the workers keep queuing.
    for (Json& payload : batch) emit_download_progress(events_, payload, ++files_done_);
    lock.lock();
  }
}

void DownloadContext::stop_reports() {
  {
    std::lock_guard lock(report_mutex_);
    stopping_ = true;
  }
  report_ready_.notify_one();
}

Result<void> download_files(std::span<const DownloadJob> jobs, DownloadContext& context) {
  // Every report is sent before this returns: the reporter is joined last.
  std::jthread reporter([&context] { context.send_reports(); });
  struct StopReports {
    DownloadContext& context;
    ~StopReports() { context.stop_reports(); }
  } stop_reports{context};
  WorkerPool file_work(file_worker_count());
  WorkerPool flushes(flush_worker_count);
  HeldFolders folders(context.game_dir());
  FirstFailure failure;
  FetchLanes lanes{context, folders, file_work, flushes, failure};

  // Present files are hashed side by side before any request; each worker takes
  // the next job itself, so thousands of small files cost no queue traffic.
  std::vector<PresentCheck> present(jobs.size());
  std::atomic<std::size_t> next_job = 0;
  for (std::size_t worker = 0; worker < file_worker_count(); ++worker) {
    file_work.post([&] {
      for (std::size_t i = next_job++; i < jobs.size(); i = next_job++) present[i] = check_present(jobs[i], context);
    });
  }
  file_work.wait_idle();

  std::vector<std::unique_ptr<FetchJob>> fetching;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!present[i].verified) fetching.push_back(std::make_unique<FetchJob>(jobs[i], lanes, std::move(present[i])));
  }

  std::uint64_t completions = 0;
  std::size_t prepared = 0;
  net::run_parallel(
      context.client(), fetching.size(), downloads_in_flight, download_driving_threads,
      [&](std::size_t index, net::StartedTransfers& run) {
        // The checks of the next jobs run a turn ahead, before other files'
        // writes, so a freed slot finds its job ready.
        for (; prepared < std::min(fetching.size(), index + starts_ahead); ++prepared) {
          file_work.post_urgent([job = fetching[prepared].get()] { job->prepare(); });
        }
        fetching[index]->start(index, run);
      },
      [&](std::size_t index, const Result<net::ResponseHead>& result) {
        const std::uint64_t completion = completions++;
        if (!result) failure.record(completion, result.error());
        fetching[index]->ended(completion, result.has_value());
        return true;
      });
  // The file workers hand finished files to the flushes, never the other way.
  file_work.wait_idle();
  flushes.wait_idle();
  if (auto error = failure.take()) return fail(std::move(*error));
  return {};
}

}  // namespace qv
