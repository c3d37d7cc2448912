#include "download/downloader.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "download/download_events.h"
#include "download/worker_pool.h"
#include "fs/dir_ops.h"
#include "fs/temp_sibling.h"
#include "fs/unique_fd.h"
#include "net/body_parts.h"
#include "net/parallel.h"
#include "net/reason_phrase.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t hash_read_size = 65536;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The target's file name, or "file" when it has none or it is not UTF-8.
SafeName display_name(const RelativePath& target) {
  if (target.empty() || !is_valid_utf8(target.parts().back().text())) return *SafeName::parse("file");
  return target.parts().back();
}

// The failure that came first in order of completion. Jobs complete in the order
// their transfers end; a job's file work after its transfer belongs to that moment,
// as if it ran before the next transfer's end was handled.
class FirstFailure {
 public:
  void record(std::uint64_t completion, AppError error) {
    std::lock_guard lock(mutex_);
    if (!error_ || completion < completion_) {
      error_ = std::move(error);
      completion_ = completion;
    }
  }
  std::optional<AppError> take() {
    std::lock_guard lock(mutex_);
    return std::move(error_);
  }

 private:
  std::mutex mutex_;
  std::optional<AppError> error_;
  std::uint64_t completion_ = 0;
};

// The SHA-1 of the open file, read to its end.
Result<FileDigest> hash_open_file(int fd, const struct stat& info) {
  // Read-ahead only pays off for files larger than one read.
  if (info.st_size > static_cast<off_t>(hash_read_size)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  net::Digest digest(net::DigestKind::Sha1);
  std::array<char, hash_read_size> buffer;
  while (true) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    if (count == 0) break;
    (void)digest.on_data(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
  (void)digest.on_end();
  return FileDigest{digest.hex(), static_cast<std::uint64_t>(info.st_size)};
}

// The digest of the regular file `name` in `dir_fd`; `shown` names it in the refusal.
Result<FileDigest> hash_at(int dir_fd, const SafeName& name, const std::string& shown) {
  // Non-blocking open so a special file swapped in cannot hang it; checked below.
  UniqueFd file(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return fail(io_error(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(io_error(errno));
  if (!S_ISREG(info.st_mode)) {
    return fail(AppError::download(fmt::format("Refusing to read non-regular download target: {}", shown)));
  }
  return hash_open_file(file.get(), info);
}

// The digest of the target when it opens as a regular file (no link in its last
// component); nothing when it is missing or anything else, left to the full checks.
Result<std::optional<FileDigest>> regular_target_sha1(const std::string& path) {
  // Non-blocking open so a special file cannot hang it; it is refused below.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto digest = hash_open_file(file.get(), info);
  if (!digest) return fail(std::move(digest.error()));
  return std::optional<FileDigest>(std::move(*digest));
}

// What the pass over present files, made before any request, found for one job.
struct PresentCheck {
  // Already present with the expected digest: reported, nothing to fetch.
  bool verified = false;
  // The skip test failed; this becomes the job's answer when its turn comes.
  std::optional<AppError> error = {};
  // The digest of a regular file found at the target, spared a second read later.
  std::optional<std::string> sha1 = {};
};

// The skip test of a job with a digest: a target already correct is reported
// verified, whatever its URL. Present files are hashed on the way for every job.
PresentCheck check_present(const DownloadJob& job, DownloadContext& context) {
  const std::string path = context.game_dir().path_of(job.target).string();
  auto present = regular_target_sha1(path);
  if (!job.sha1) return {.sha1 = present && *present ? std::optional((*present)->sha1) : std::nullopt};
  if (!present) return {.error = std::move(present.error())};
  struct stat info {};
  if (!*present && ::stat(path.c_str(), &info) == 0) {
    auto digest = download_target_sha1(path);
    if (!digest) return {.error = std::move(digest.error())};
    *present = std::move(*digest);
  }
  if (*present && equal_ignoring_ascii_case((*present)->sha1, *job.sha1)) {
    context.report_finished(display_name(job.target).text(), (*present)->size, (*present)->size, "verified");
    return {.verified = true};
  }
  return {.sha1 = *present ? std::optional((*present)->sha1) : std::nullopt};
}

// One job from its turn to its report: the checks when it starts, the body
// streamed into a hidden sibling of the target while hashed, then the file work.
class FetchState final : public net::BodyPart {
 public:
  FetchState(const DownloadJob& job, DownloadContext& context, PresentCheck present)
      : job_(job),
        context_(context),
        present_(std::move(present)),
        display_(display_name(job.target)),
        parent_(job.target.parent()),
        path_(context.game_dir().path_of(job.target).string()) {}

  ~FetchState() override {
    if (!temp_ || placed_) return;
    // A failed job leaves no partial file, also when its folder was given back.
    if (dir_) {
      ::unlinkat(dir_.get(), temp_->c_str(), 0);
    } else if (auto dir = context_.game_dir().walk(parent_, false)) {
      ::unlinkat(dir->get(), temp_->c_str(), 0);
    }
  }

  // The checks of the job's start, in order: what the skip test found, the URL,
  // the parent folder (made by the walk), the target's present state.
  Result<net::Transfer*> start() {
    if (present_.error) return fail(std::move(*present_.error));
    auto url = net::trusted_download_url(job_.url);
    if (!url) return fail(AppError::download(fmt::format("Untrusted or insecure download URL: {}", job_.url)));
    if (job_.target.empty()) return fail(AppError::download("Invalid download destination"));
    auto dir = open_parent(true);
    if (!dir) return fail(std::move(dir.error()));
    dir_ = std::move(*dir);

    const SafeName& name = job_.target.parts().back();
    auto kind = entry_kind_at(dir_.get(), name.c_str());
    if (!kind) return fail(std::move(kind.error()));
    if (*kind == EntryKind::Regular) {
      if (!present_.sha1) {
        auto digest = hash_at(dir_.get(), name, path_);
        if (!digest) return fail(std::move(digest.error()));
        present_.sha1 = std::move(digest->sha1);
      }
      recorded_sha1_ = std::move(present_.sha1);
    } else if (*kind != EntryKind::Missing) {
      return fail(AppError::download(fmt::format("Refusing to replace non-regular download target: {}", path_)));
    }
    transfer_.emplace(net::Transfer{net::Request{.url = std::move(*url)}, {this}});
    return &*transfer_;
  }

  Result<void> on_head(const net::ResponseHead& head) override {
    if (head.status < 200 || head.status > 299) {
      return fail(AppError::download(fmt::format("HTTP {} error downloading {}: {}", net::status_text(head.status),
                                                 display_.text(), job_.url)));
    }
    declared_ = head.content_length.value_or(0);
    if (declared_ > download_max_bytes) return fail(too_large());
    // Partial files of a killed earlier run go before this one writes.
    remove_stale_temp_siblings(dir_.get(), display_);
    auto temp = temp_sibling_name(display_);
    if (!temp) return fail(std::move(temp.error()));
    auto file = create_file_exclusive(dir_.get(), *temp);
    if (!file) return fail(std::move(file.error()));
    temp_ = std::move(*temp);
    file_ = std::move(*file);
    return {};
  }

  Result<void> on_data(std::string_view chunk) override {
    if (chunk.size() > UINT64_MAX - received_) return fail(AppError::download("Download size overflow"));
    received_ += chunk.size();
    if (received_ > download_max_bytes) return fail(too_large());
    (void)digest_.on_data(chunk);
    return write_all(file_.get(), chunk);
  }

  Result<void> on_end() override {
    (void)digest_.on_end();
    // The descriptors are given back now; the finishing work walks to the folder
    // again, so a long queue of files waiting to be synced holds none.
    dir_.reset();
    if (::close(file_.release()) != 0) return fail(io_error(errno));
    return {};
  }

  // Sync, verify, re-check the target and put the file in place; then report it.
  Result<void> finish() {
    auto dir = open_parent(false);
    if (!dir) return fail(std::move(dir.error()));
    if (auto synced = sync_temp(dir->get()); !synced) return synced;

    if (job_.sha1 && !equal_ignoring_ascii_case(digest_.hex(), *job_.sha1)) {
      return fail(AppError::download(
          fmt::format("SHA1 mismatch for {}: expected {}, got {}", display_.text(), *job_.sha1, digest_.hex())));
    }
    if (auto unchanged = target_unchanged(dir->get()); !unchanged) return unchanged;
    if (auto placed = put_in_place(dir->get()); !placed) return placed;
    placed_ = true;
    context_.report_finished(display_.text(), received_, declared_, "downloading");
    return {};
  }

 private:
  AppError too_large() const { return AppError::download(fmt::format("File is too large: {}", display_.text())); }

  // The target's folder by the game directory's walk; a link or file on the way is refused.
  Result<UniqueFd> open_parent(bool create) const {
    auto dir = context_.game_dir().walk(parent_, create);
    if (dir) return std::move(*dir);
    if (!walk_met_link_or_file(dir.error())) return fail(io_error(dir.error()));
    return fail(AppError::download(fmt::format("Refusing to download through non-regular directory: {}",
                                               context_.game_dir().path_of(parent_).string())));
  }

  Result<void> sync_temp(int dir_fd) {
    UniqueFd file(::openat(dir_fd, temp_->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return fail(io_error(errno));
    if (::fdatasync(file.get()) != 0) return fail(io_error(errno));
    return {};
  }

  Result<void> target_unchanged(int dir_fd) {
    const SafeName& name = job_.target.parts().back();
    auto kind = entry_kind_at(dir_fd, name.c_str());
    if (!kind) return fail(std::move(kind.error()));
    if (*kind == EntryKind::Missing) {
      if (!recorded_sha1_) return {};
      return fail(changed_while_downloading());
    }
    if (*kind != EntryKind::Regular) {
      return fail(AppError::download(fmt::format("Download target changed to a non-regular file: {}", path_)));
    }
    if (!recorded_sha1_) return fail(changed_while_downloading());
    auto current = hash_at(dir_fd, name, path_);
    if (!current) return fail(std::move(current.error()));
    if (current->sha1 != *recorded_sha1_) return fail(changed_while_downloading());
    return {};
  }

  // One rename, so the target is never missing. A target that was absent must
  // still be absent: one that appeared meanwhile is left as it is.
  Result<void> put_in_place(int dir_fd) {
    const SafeName& name = job_.target.parts().back();
    const unsigned flags = recorded_sha1_ ? 0 : RENAME_NOREPLACE;
    if (::renameat2(dir_fd, temp_->c_str(), dir_fd, name.c_str(), flags) == 0) return {};
    const int error = errno;
    if (error == EEXIST) return fail(changed_while_downloading());
    return fail(AppError::download(
        fmt::format("Failed to replace {}: {}; restore failed: {}", path_, os_error_text(error), "")));
  }

  AppError changed_while_downloading() const {
    return AppError::download(fmt::format("Download target changed while it was being downloaded: {}", path_));
  }

  const DownloadJob& job_;
  DownloadContext& context_;
  PresentCheck present_;
  SafeName display_;
  RelativePath parent_;
  std::string path_;  // the target's full path, for texts
  std::optional<std::string> recorded_sha1_;  // the target before the request: absent, or this digest
  std::optional<net::Transfer> transfer_;
  UniqueFd dir_;  // the target's folder, from the start until the body has ended
  std::optional<SafeName> temp_;
  bool placed_ = false;
  UniqueFd file_;
  std::uint64_t received_ = 0;
  std::uint64_t declared_ = 0;
  net::Digest digest_{net::DigestKind::Sha1};
};

std::size_t file_worker_count() { return std::max<std::size_t>(downloads_in_flight, std::thread::hardware_concurrency()); }

}  // namespace

Result<FileDigest> download_target_sha1(const stdfs::path& path) {
  auto kind = entry_kind(path);
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != EntryKind::Regular) {
    if (*kind == EntryKind::Missing) return fail(io_error(ENOENT));
    return fail(AppError::download(fmt::format("Refusing to read non-regular download target: {}", path.string())));
  }
  // Non-blocking open so a special file swapped in cannot hang it; checked below.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return fail(io_error(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(io_error(errno));
  if (!S_ISREG(info.st_mode)) {
    return fail(AppError::download(fmt::format("Refusing to read non-regular download target: {}", path.string())));
  }
  return hash_open_file(file.get(), info);
}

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
  FirstFailure failure;
  // Every report is sent before this returns: the reporter is joined last.
  std::jthread reporter([&context] { context.send_reports(); });
  struct StopReports {
    DownloadContext& context;
    ~StopReports() { context.stop_reports(); }
  } stop_reports{context};
  WorkerPool workers(file_worker_count());

  // Present files are hashed side by side before any request; each worker takes
  // the next job itself, so thousands of small files cost no queue traffic.
  std::vector<PresentCheck> present(jobs.size());
  std::atomic<std::size_t> next_job = 0;
  for (std::size_t worker = 0; worker < file_worker_count(); ++worker) {
    workers.post([&] {
      for (std::size_t i = next_job++; i < jobs.size(); i = next_job++) present[i] = check_present(jobs[i], context);
    });
  }
  workers.wait_idle();

  std::vector<std::unique_ptr<FetchState>> fetching;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!present[i].verified) fetching.push_back(std::make_unique<FetchState>(jobs[i], context, std::move(present[i])));
  }

  // The thread driving the transfers starts each job and writes bodies; syncing,
  // checking, renaming and reporting run on the workers.
  std::uint64_t completions = 0;
  net::run_parallel(
      context.client(), fetching.size(), downloads_in_flight,
      [&](std::size_t index) { return fetching[index]->start(); },
      [&](std::size_t index, const Result<net::ResponseHead>& result) {
        const std::uint64_t completion = completions++;
        if (!result) {
          failure.record(completion, result.error());
          workers.post([&fetching, index] { fetching[index].reset(); });
          return true;
        }
        workers.post([&failure, state = fetching[index].get(), completion] {
          if (auto finished = state->finish(); !finished) failure.record(completion, std::move(finished.error()));
        });
        return true;
      });
  workers.wait_idle();
  if (auto error = failure.take()) return fail(std::move(*error));
  return {};
}

}  // namespace qv
