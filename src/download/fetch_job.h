#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "download/download_job.h"
#include "download/held_folders.h"
#include "download/present_files.h"
#include "download/worker_pool.h"
#include "fs/unique_fd.h"
#include "net/body_parts.h"
#include "net/parallel.h"

namespace qv {

class DownloadContext;

// The failure that came first in order of completion. Jobs complete in the order
// their transfers end; a job's file work after its transfer belongs to that moment,
// as if it ran before the next transfer's end was handled.
class FirstFailure {
 public:
  void record(std::uint64_t completion, AppError error);
  std::optional<AppError> take();

 private:
  std::mutex mutex_;
  std::optional<AppError> error_;
  std::uint64_t completion_ = 0;
};

// What the fetched jobs of one install share. `file_work` runs each job's start
// and writes; `flushes` syncs finished files and puts them in place.
struct FetchLanes {
  DownloadContext& context;
  HeldFolders& folders;
  WorkerPool& file_work;
  WorkerPool& flushes;
  FirstFailure& failure;
};

// One job from its turn to its report. The thread that drives the transfers only
// checks the answer's head and gathers body bytes; the job's checks, its hidden
// sibling, the SHA-1 and the writes run in order on a file worker, and syncing,
// the re-check of the target and the rename on a flush worker, so the disk never
// holds up the other transfers.
class FetchJob final : public net::BodyPart {
 public:
  FetchJob(const DownloadJob& job, FetchLanes& lanes, PresentCheck present);

  // On a file worker, shortly before the job's turn comes (so that a freed
  // transfer slot need not wait for them): its checks in order (what the skip
  // test found, the URL, the parent folder made by the walk, the target's
  // present state).
  void prepare();
  // On the driving thread, when the job's turn comes: answers through `run` as
  // soon as `prepare` has run, at once when it already has.
  void start(std::size_t index, net::StartedTransfers& run);

  // On the driving thread.
  Result<void> on_head(const net::ResponseHead& head) override;
  Result<void> on_data(std::string_view chunk) override;
  // The transfer ended, `completion`-th of the run; a failed one was recorded.
  void ended(std::uint64_t completion, bool succeeded);

 private:
  AppError too_large() const;
  AppError changed_while_downloading() const;
  Result<void> check_start();
  Result<void> hand_over_body_bytes();

  // The job's file work, one task at a time.
  void write(const std::string& bytes);
  Result<void> create_temp();
  void finish(std::uint64_t completion);
  Result<void> close_verified();
  Result<void> flush_and_place();
  Result<void> target_unchanged();
  Result<void> put_in_place();
  void discard_temp();

  const DownloadJob& job_;
  FetchLanes& lanes_;
  PresentCheck present_;
  SafeName display_;
  std::string path_;  // the target's full path, for texts
  Strand file_work_;

  // The outcome of `prepare` and the start waiting for it.
  std::mutex start_mutex_;
  std::optional<Result<void>> prepared_;
  net::StartedTransfers* waiting_run_ = nullptr;
  std::size_t index_ = 0;

  // Set by `prepare`, read-only afterwards.
  std::shared_ptr<const UniqueFd> dir_;  // the target's folder, held
  std::optional<std::string> recorded_sha1_;  // the target before the request: absent, or this digest
  std::optional<net::Transfer> transfer_;

  // The driving thread's.
  std::string gathered_;  // body bytes not handed over yet
  std::uint64_t received_ = 0;
  std::uint64_t declared_ = 0;

  // Between the driving thread and the file work.
  std::mutex mutex_;
  std::condition_variable written_;
  std::size_t unwritten_ = 0;  // bytes handed over, not written yet
  std::optional<AppError> write_error_;
  std::atomic<bool> abandoned_ = false;

  // The file work's, one task at a time.
  std::optional<SafeName> temp_;
  UniqueFd file_;
  net::Digest digest_{net::DigestKind::Sha1};
};

}  // namespace qv
