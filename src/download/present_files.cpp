#include "download/present_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fmt/format.h>

#include "core/utf8.h"
#include "download/downloader.h"
#include "fs/dir_ops.h"
#include "fs/unique_fd.h"
#include "net/body_parts.h"

namespace qv {
namespace {

constexpr std::size_t hash_read_size = 65536;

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

}  // namespace

Result<FileDigest> download_target_sha1(const std::filesystem::path& path) {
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

Result<FileDigest> file_sha1_at(int dir_fd, const SafeName& name, const std::string& shown) {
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

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

SafeName display_name(const RelativePath& target) {
  if (target.empty() || !is_valid_utf8(target.parts().back().text())) return *SafeName::parse("file");
  return target.parts().back();
}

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

}  // namespace qv
