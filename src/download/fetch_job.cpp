/*
 * Fetches one file of an install into the game directory without ever leaving a half-written
 * target. prepare runs the checks on a file worker while the driving thread may already call
 * start; whichever of the two comes second answers the transfer run. The driving thread only
 * checks the head and gathers body bytes, posting them in pieces to the job's strand, which
 * creates a temporary sibling file, writes it and feeds a SHA-1 digest. A flush worker then syncs
 * the file, re-checks the target against the state the checks saw, and renames the file over it.
 * Failures after the transfer ends go to the shared FirstFailure under the transfer's completion
 * number, and each posted task captures this, so the job must outlive its file and flush work.
 */
#include "download/fetch_job.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "download/downloader.h"
#include "fs/dir_ops.h"
#include "fs/temp_sibling.h"
#include "net/reason_phrase.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

// Body bytes go to the file worker in pieces of about this size (a small file
// in one piece, when it has all arrived).
constexpr std::size_t hand_over_bytes = 256 * 1024;
// Bytes of one job handed over and not yet written. The driving thread waits
// for the job's writes before it holds more: the disk is then the bottleneck.
constexpr std::size_t max_unwritten_bytes = 4 * hand_over_bytes;

}  // namespace

// Keeps the error with the lowest completion number, so which worker records first does not
// matter: record(5, A) then record(3, B) keeps B, and a later record(7, C) or record(3, D) keeps B
// too.
void FirstFailure::record(std::uint64_t completion, AppError error) {
  std::lock_guard lock(mutex_);
  if (!error_ || completion < completion_) {
    error_ = std::move(error);
    completion_ = completion;
  }
}

std::optional<AppError> FirstFailure::take() {
  std::lock_guard lock(mutex_);
  return std::move(error_);
}

// path_ is used only in error texts; display_ names the file in texts and in its temporary
// sibling's name.
FetchJob::FetchJob(const DownloadJob& job, FetchLanes& lanes, PresentCheck present)
    : job_(job),
      lanes_(lanes),
      present_(std::move(present)),
      display_(display_name(job.target)),
      path_(lanes.context.game_dir().path_of(job.target).string()),
      file_work_(lanes.file_work) {}

void FetchJob::prepare() {
  // The checks run before start_mutex_ is taken, so a slow folder walk or hash never blocks start
  // on the driving thread.
  Result<void> checked = check_start();
  net::StartedTransfers* run = nullptr;
  {
    std::lock_guard lock(start_mutex_);
    run = waiting_run_;
    if (run == nullptr) {
      prepared_ = std::move(checked);
      return;
    }
  }
  // Called after the lock is released; prepare and start each test the other's mark under
  // start_mutex_, so exactly one of them answers the run.
  run->started(index_, checked ? Result<net::Transfer*>(&*transfer_) : fail(std::move(checked.error())));
}

void FetchJob::start(std::size_t index, net::StartedTransfers& run) {
  {
    std::lock_guard lock(start_mutex_);
    if (!prepared_) {
      index_ = index;
      waiting_run_ = &run;
      return;
    }
  }
  run.started(index, *prepared_ ? Result<net::Transfer*>(&*transfer_) : fail(std::move(prepared_->error())));
}

Result<void> FetchJob::check_start() {
  // The first failing check is the answer and later ones do not run, so an untrusted URL is
  // refused before any folder is walked or made.
  if (present_.error) return fail(std::move(*present_.error));
  auto url = net::trusted_download_url(job_.url);
  if (!url) return fail(AppError::download(fmt::format("Untrusted or insecure download URL: {}", job_.url)));
  if (job_.target.empty()) return fail(AppError::download("Invalid download destination"));
  const RelativePath parent = job_.target.parent();
  auto dir = lanes_.folders.open(parent);
  if (!dir) {
    // Only a walk that met a link or a file gets the refusal text; any other error number becomes
    // an I/O error.
    if (!walk_met_link_or_file(dir.error())) return fail(io_error(dir.error()));
    return fail(AppError::download(fmt::format("Refusing to download through non-regular directory: {}",
                                               lanes_.context.game_dir().path_of(parent).string())));
  }
  dir_ = std::move(*dir);

  const SafeName& name = job_.target.parts().back();
  auto kind = entry_kind_at(dir_->get(), name.c_str());
  if (!kind) return fail(std::move(kind.error()));
  // An existing regular target is hashed now, unless the skip test already did so, and the digest
  // is kept; a missing one leaves recorded_sha1_ empty. target_unchanged and put_in_place both
  // rely on this state.
  if (*kind == EntryKind::Regular) {
    if (!present_.sha1) {
      auto digest = file_sha1_at(dir_->get(), name, path_);
      if (!digest) return fail(std::move(digest.error()));
      present_.sha1 = std::move(digest->sha1);
    }
    recorded_sha1_ = std::move(present_.sha1);
  } else if (*kind != EntryKind::Missing) {
    return fail(AppError::download(fmt::format("Refusing to replace non-regular download target: {}", path_)));
  }
  transfer_.emplace(net::Transfer{net::Request{.url = std::move(*url)}, {this}});
  return {};
}

Result<void> FetchJob::on_head(const net::ResponseHead& head) {
  if (head.status < 200 || head.status > 299) {
    return fail(AppError::download(fmt::format("HTTP {} error downloading {}: {}", net::status_text(head.status),
                                               display_.text(), job_.url)));
  }
  // A missing length counts as 0, so only the running limit in on_data applies. Declared 10,000
  // reserves 10,000 bytes; 5 MiB reserves 262,144.
  declared_ = head.content_length.value_or(0);
  if (declared_ > download_max_bytes) return fail(too_large());
  gathered_.reserve(std::min<std::uint64_t>(declared_, hand_over_bytes));
  return {};
}

Result<void> FetchJob::on_data(std::string_view chunk) {
  // Tested before the addition, so received_ cannot wrap around and slip under the limit.
  if (chunk.size() > UINT64_MAX - received_) return fail(AppError::download("Download size overflow"));
  received_ += chunk.size();
  if (received_ > download_max_bytes) return fail(too_large());
  gathered_.append(chunk);
  if (gathered_.size() >= hand_over_bytes) return hand_over_body_bytes();
  return {};
}

Result<void> FetchJob::hand_over_body_bytes() {
  {
    std::unique_lock lock(mutex_);
    // Blocks the driving thread while 1 MiB or more is unwritten. The test comes before the
    // addition, so the cap can be passed by one piece: 786,432 unwritten lets a fourth piece
    // through to 1,048,576, and the next hand-over then waits. A write error ends the wait.
    written_.wait(lock, [this] { return unwritten_ < max_unwritten_bytes || write_error_; });
    if (write_error_) return fail(*write_error_);
    unwritten_ += gathered_.size();
  }
  // gathered_ is moved into the task and left empty. The counter drops even after a failed or
  // skipped write, so a waiting hand-over is always woken.
  file_work_.post([this, bytes = std::exchange(gathered_, {})] {
    write(bytes);
    {
      std::lock_guard lock(mutex_);
      unwritten_ -= bytes.size();
    }
    written_.notify_one();
  });
  // Reserves only what is still due: declared 300,000 with 262,144 received reserves 37,856; with
  // no declared length, or more received than declared, it reserves a full piece.
  const std::uint64_t expected_rest = declared_ > received_ ? declared_ - received_ : hand_over_bytes;
  gathered_.reserve(std::min<std::uint64_t>(expected_rest, hand_over_bytes));
  return {};
}

void FetchJob::ended(std::uint64_t completion, bool succeeded) {
  if (!succeeded) {
    // Set before the discard is posted, so writes already queued return without touching the disk,
    // and the discard, queued after them, removes any file they made.
    abandoned_ = true;
    gathered_ = {};
    file_work_.post([this] { discard_temp(); });
    return;
  }
  // The last bytes and finish share one task behind every earlier write, so the digest covers the
  // whole body before it is checked.
  file_work_.post([this, completion, bytes = std::exchange(gathered_, {})] {
    if (!bytes.empty()) write(bytes);
    finish(completion);
  });
}

AppError FetchJob::too_large() const {
  return AppError::download(fmt::format("File is too large: {}", display_.text()));
}

AppError FetchJob::changed_while_downloading() const {
  return AppError::download(fmt::format("Download target changed while it was being downloaded: {}", path_));
}

void FetchJob::write(const std::string& bytes) {
  if (abandoned_) return;
  {
    std::lock_guard lock(mutex_);
    if (write_error_) return;
  }
  // The temporary file is made at the first piece, not during prepare.
  Result<void> written = file_ ? Result<void>() : create_temp();
  if (written) {
    (void)digest_.on_data(bytes);
    written = write_all(file_.get(), bytes);
  }
  if (!written) {
    {
      std::lock_guard lock(mutex_);
      write_error_ = std::move(written.error());
    }
    written_.notify_one();
  }
}

Result<void> FetchJob::create_temp() {
  // Partial files of a killed earlier run go before this one writes.
  remove_stale_temp_siblings(dir_->get(), display_);
  auto temp = temp_sibling_name(display_);
  if (!temp) return fail(std::move(temp.error()));
  auto file = create_file_exclusive(dir_->get(), *temp);
  if (!file) return fail(std::move(file.error()));
  // temp_ is set only once the file exists, so discard_temp never unlinks a name this job did not
  // create.
  temp_ = std::move(*temp);
  file_ = std::move(*file);
  return {};
}

void FetchJob::finish(std::uint64_t completion) {
  if (auto closed = close_verified(); !closed) {
    lanes_.failure.record(completion, std::move(closed.error()));
    discard_temp();
    return;
  }
  // Syncing runs on the flush lane, outside the strand, so fdatasync does not hold up later
  // writes.
  lanes_.flushes.post([this, completion] {
    if (auto placed = flush_and_place(); !placed) {
      lanes_.failure.record(completion, std::move(placed.error()));
      discard_temp();
    }
  });
}

// The whole body is written: check its digest and close it. Its sync comes
// later, on a flush worker; the digest is compared first, so a file that is
// going to be refused is never synced.
Result<void> FetchJob::close_verified() {
  {
    std::lock_guard lock(mutex_);
    if (write_error_) return fail(*write_error_);
  }
  if (!file_) {
    if (auto created = create_temp(); !created) return created;  // an empty body
  }
  (void)digest_.on_end();
  // The check runs only for jobs with an expected digest, and it ignores ASCII case.
  if (job_.sha1 && !equal_ignoring_ascii_case(digest_.hex(), *job_.sha1)) {
    return fail(AppError::download(
        fmt::format("SHA1 mismatch for {}: expected {}, got {}", display_.text(), *job_.sha1, digest_.hex())));
  }
  // Writing out starts now, so the sync finds less left to wait for.
  ::sync_file_range(file_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  // release() hands the descriptor to close, so UniqueFd does not close it twice.
  if (::close(file_.release()) != 0) return fail(io_error(errno));
  return {};
}

// Sync, re-check the target and put the file in place; then report it.
Result<void> FetchJob::flush_and_place() {
  // Reopened by name in the held folder because the written descriptor is already closed;
  // O_NOFOLLOW refuses a link put in its place.
  UniqueFd file(::openat(dir_->get(), temp_->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return fail(io_error(errno));
  if (::fdatasync(file.get()) != 0) return fail(io_error(errno));
  file.reset();
  if (auto unchanged = target_unchanged(); !unchanged) return unchanged;
  if (auto placed = put_in_place(); !placed) return placed;
  // After the rename the temporary name is gone; clearing it keeps a later discard_temp off it.
  temp_.reset();
  lanes_.context.report_finished(display_.text(), received_, declared_, "downloading");
  return {};
}

Result<void> FetchJob::target_unchanged() {
  const SafeName& name = job_.target.parts().back();
  auto kind = entry_kind_at(dir_->get(), name.c_str());
  if (!kind) return fail(std::move(kind.error()));
  // Against what check_start saw: absent before and now is fine; absent now but hashed before, or
  // present now but absent before, counts as changed; present both times must give the same
  // digest.
  if (*kind == EntryKind::Missing) {
    if (!recorded_sha1_) return {};
    return fail(changed_while_downloading());
  }
  if (*kind != EntryKind::Regular) {
    return fail(AppError::download(fmt::format("Download target changed to a non-regular file: {}", path_)));
  }
  if (!recorded_sha1_) return fail(changed_while_downloading());
  auto current = file_sha1_at(dir_->get(), name, path_);
  if (!current) return fail(std::move(current.error()));
  if (current->sha1 != *recorded_sha1_) return fail(changed_while_downloading());
  return {};
}

// One rename, so the target is never missing. A target that was absent must
// still be absent: one that appeared meanwhile is left as it is.
Result<void> FetchJob::put_in_place() {
  const SafeName& name = job_.target.parts().back();
  // Replacing is allowed only for a target that existed and was just re-checked; an absent one is
  // placed with RENAME_NOREPLACE, so a target created after target_unchanged gives EEXIST and is
  // not overwritten.
  const unsigned flags = recorded_sha1_ ? 0 : RENAME_NOREPLACE;
  if (::renameat2(dir_->get(), temp_->c_str(), dir_->get(), name.c_str(), flags) == 0) return {};
  const int error = errno;
  if (error == EEXIST) return fail(changed_while_downloading());
  return fail(AppError::download(
      fmt::format("Failed to replace {}: {}; restore failed: {}", path_, os_error_text(error), "")));
}

void FetchJob::discard_temp() {
  // Closes before unlinking; the unlink result is not checked, and clearing temp_ makes a repeated
  // call do nothing.
  file_.reset();
  if (temp_) ::unlinkat(dir_->get(), temp_->c_str(), 0);
  temp_.reset();
}

}  // namespace qv
