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

#include "download/download_events.h"
#include "download/worker_pool.h"
#include "fs/atomic_write.h"
#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "fs/temp_file_guard.h"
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

// The last component of the target, or "file" when it has none or it is not UTF-8.
std::string display_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) return "file";
  return std::string(last);
}

// The first failure in time among jobs that run side by side.
class FirstFailure {
 public:
  void record(AppError error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
  }
  std::optional<AppError> take() {
    std::lock_guard lock(mutex_);
    return std::move(error_);
  }

 private:
  std::mutex mutex_;
  std::optional<AppError> error_;
};

// The target as seen before the request: absent, or present with its digest.
struct TargetState {
  std::optional<std::string> sha1;
};

// One job on its way through the network: the part its body streams through,
// writing a hidden sibling of the target while hashing it.
class FetchState final : public net::BodyPart {
 public:
  FetchState(const DownloadJob& job, net::Url url, TargetState recorded)
      : job_(job), url_(std::move(url)), recorded_(std::move(recorded)), display_(display_name(job.path)) {}

  const net::Url& url() const { return url_; }

  Result<void> on_head(const net::ResponseHead& head) override {
    if (head.status < 200 || head.status > 299) {
      return fail(AppError::download(
          fmt::format("HTTP {} error downloading {}: {}", net::status_text(head.status), display_, job_.url)));
    }
    declared_ = head.content_length.value_or(0);
    if (declared_ > download_max_bytes) return fail(too_large());
    const stdfs::path target(job_.path);
    if (!target.has_parent_path()) return fail(AppError::download("Invalid download destination"));
    parent_ = target.parent_path();
    temp_name_ = fmt::format(".{}.{}.{}.tmp", display_, ::getpid(), random_hex_id());
    auto dir = open_directory(parent_);
    if (!dir) return fail(std::move(dir.error()));
    const int fd = ::openat(dir->get(), temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(io_error(errno));
    file_ = UniqueFd(fd);
    guard_.emplace(parent_ / temp_name_);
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
    // The descriptor is given back now; the finishing work reopens the file, so a
    // long queue of files waiting to be synced holds no descriptors.
    if (::close(file_.release()) != 0) return fail(io_error(errno));
    return {};
  }

  // Sync, verify, re-check the target and put the file in place; then report it.
  Result<void> finish(DownloadContext& context) {
    auto dir = open_directory(parent_);
    if (!dir) return fail(std::move(dir.error()));
    if (auto synced = sync_temp(dir->get()); !synced) return synced;

    if (job_.sha1 && !equal_ignoring_ascii_case(digest_.hex(), *job_.sha1)) {
      return fail(AppError::download(
          fmt::format("SHA1 mismatch for {}: expected {}, got {}", display_, *job_.sha1, digest_.hex())));
    }
    if (auto unchanged = target_unchanged(dir->get()); !unchanged) return unchanged;
    if (auto placed = put_in_place(dir->get()); !placed) return placed;
    guard_->armed = false;
    context.report_finished(display_, received_, declared_, "downloading");
    return {};
  }

 private:
  AppError too_large() const { return AppError::download(fmt::format("File is too large: {}", display_)); }

  Result<void> sync_temp(int dir_fd) {
    UniqueFd file(::openat(dir_fd, temp_name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return fail(io_error(errno));
    if (::fdatasync(file.get()) != 0) return fail(io_error(errno));
    return {};
  }

  Result<void> target_unchanged(int dir_fd) {
    const std::string name = stdfs::path(job_.path).filename().string();
    auto kind = entry_kind_at(dir_fd, name.c_str());
    if (!kind) return fail(std::move(kind.error()));
    if (*kind == EntryKind::Missing) {
      if (!recorded_.sha1) return {};
      return fail(changed_while_downloading());
    }
    if (*kind != EntryKind::Regular) {
      return fail(AppError::download(fmt::format("Download target changed to a non-regular file: {}", job_.path)));
    }
    if (!recorded_.sha1) return fail(changed_while_downloading());
    auto current = download_target_sha1(job_.path);
    if (!current) return fail(std::move(current.error()));
    if (current->sha1 != *recorded_.sha1) return fail(changed_while_downloading());
    return {};
  }

  // One rename, so the target is never missing. A target that was absent must
  // still be absent: one that appeared meanwhile is left as it is.
  Result<void> put_in_place(int dir_fd) {
    const std::string name = stdfs::path(job_.path).filename().string();
    const unsigned flags = recorded_.sha1 ? 0 : RENAME_NOREPLACE;
    if (::renameat2(dir_fd, temp_name_.c_str(), dir_fd, name.c_str(), flags) == 0) return {};
    const int error = errno;
    if (error == EEXIST) return fail(changed_while_downloading());
    return fail(AppError::download(
        fmt::format("Failed to replace {}: {}; restore failed: {}", job_.path, os_error_text(error), "")));
  }

  AppError changed_while_downloading() const {
    return AppError::download(fmt::format("Download target changed while it was being downloaded: {}", job_.path));
  }

  const DownloadJob& job_;
  net::Url url_;
  TargetState recorded_;
  std::string display_;
  stdfs::path parent_;
  std::string temp_name_;
  std::optional<TempFileGuard> guard_;
  UniqueFd file_;
  std::uint64_t received_ = 0;
  std::uint64_t declared_ = 0;
  net::Digest digest_{net::DigestKind::Sha1};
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

// The checks before a request: a target already correct is reported verified
// (nothing to fetch); otherwise the URL, the parent folder and the target's
// present state are checked and recorded.
Result<std::unique_ptr<FetchState>> prepare_job(const DownloadJob& job, DownloadContext& context) {
  std::optional<FileDigest> existing;
  if (job.sha1) {
    // One open and one pass for the common case, a regular file already there.
    auto present = regular_target_sha1(job.path);
    if (!present) return fail(std::move(present.error()));
    existing = std::move(*present);
    struct stat info {};
    if (!existing && ::stat(job.path.c_str(), &info) == 0) {
      auto digest = download_target_sha1(job.path);
      if (!digest) return fail(std::move(digest.error()));
      existing = std::move(*digest);
    }
    if (existing && equal_ignoring_ascii_case(existing->sha1, *job.sha1)) {
      context.report_finished(display_name(job.path), existing->size, existing->size, "verified");
      return nullptr;
    }
  }

  auto url = net::trusted_download_url(job.url);
  if (!url) return fail(AppError::download(fmt::format("Untrusted or insecure download URL: {}", job.url)));

  const stdfs::path target(job.path);
  if (target.has_parent_path()) {
    const stdfs::path parent = target.parent_path();
    std::error_code created;
    stdfs::create_directories(parent, created);
    if (created) return fail(io_error(created.value()));
    auto kind = entry_kind(parent);
    if (!kind) return fail(std::move(kind.error()));
    if (*kind != EntryKind::Directory) {
      return fail(AppError::download(
          fmt::format("Refusing to download through non-regular directory: {}", parent.string())));
    }
  }

  TargetState recorded;
  auto kind = entry_kind(target);
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == EntryKind::Regular) {
    if (!existing) {
      auto digest = download_target_sha1(target);
      if (!digest) return fail(std::move(digest.error()));
      existing = std::move(*digest);
    }
    recorded.sha1 = std::move(existing->sha1);
  } else if (*kind != EntryKind::Missing) {
    return fail(AppError::download(fmt::format("Refusing to replace non-regular download target: {}", job.path)));
  }
  return std::make_unique<FetchState>(job, std::move(*url), std::move(recorded));
}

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
  std::vector<std::unique_ptr<FetchState>> prepared(jobs.size());
  std::atomic<std::size_t> next_job = 0;
  for (std::size_t worker = 0; worker < file_worker_count(); ++worker) {
    workers.post([&] {
      for (std::size_t i = next_job++; i < jobs.size(); i = next_job++) {
        auto state = prepare_job(jobs[i], context);
        if (!state) {
          failure.record(std::move(state.error()));
          continue;
        }
        prepared[i] = std::move(*state);
      }
    });
  }
  workers.wait_idle();

  std::vector<std::unique_ptr<FetchState>> fetching;
  std::vector<net::Transfer> transfers;
  for (auto& state : prepared) {
    if (!state) continue;
    transfers.push_back(net::Transfer{net::Request{.url = state->url()}, {state.get()}});
    fetching.push_back(std::move(state));
  }

  // The thread driving the transfers only writes bodies; syncing, checking,
  // renaming and reporting run on the workers.
  net::run_parallel(context.client(), transfers, downloads_in_flight,
                    [&](std::size_t index, const Result<net::ResponseHead>& result) {
                      FetchState* state = fetching[index].get();
                      if (!result) {
                        failure.record(result.error());
                        workers.post([&fetching, index] { fetching[index].reset(); });
                        return true;
                      }
                      workers.post([&, state] {
                        if (auto finished = state->finish(context); !finished) {
                          failure.record(std::move(finished.error()));
                        }
                      });
                      return true;
                    });
  workers.wait_idle();
  if (auto error = failure.take()) return fail(std::move(*error));
  return {};
}

}  // namespace qv
