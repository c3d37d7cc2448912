/*
 * Reads version profile files into JSON under a byte cap, in two forms: a strict reader for
 * launches that says why a file was refused, and a quiet reader for the installed-version scan
 * that turns every failure into nothing. Both go through read_capped. It opens without blocking,
 * checks on the open descriptor that the file is regular and within kMaxVersionProfileBytes, then
 * reads to end of file and refuses a file that grows past the cap. The strict reader first checks
 * the path with lstat, then maps each ReadFailure to a Launch or Io error.
 */
#include "version/profile_read.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// Closes the descriptor when it leaves scope, so every early return in read_capped releases it; -1
// means none is held.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// TooLarge and NotRegular carry no errno; Os keeps errno in code so the caller can build an Io
// error from it.
enum class ReadFailure { TooLarge, NotRegular, Os };
struct ReadError {
  ReadFailure failure;
  int code = 0;
};

// Reads at most the cap plus one byte, so a file that grows after its size
// was checked is still refused without reading it all.
std::expected<std::string, ReadError> read_capped(const std::filesystem::path& path, bool follow_links) {
  FileDescriptor file;
  // Non-blocking, so a FIFO planted as a profile cannot hold the open.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW));
  if (file.fd < 0) {
    // With O_NOFOLLOW, opening a symbolic link fails with ELOOP, which is reported as a
    // non-regular file rather than as an OS failure.
    return std::unexpected(ReadError{errno == ELOOP ? ReadFailure::NotRegular : ReadFailure::Os, errno});
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(ReadError{ReadFailure::Os, errno});
  // Checking the descriptor judges the file that was actually opened, not whatever the path names
  // at some other moment.
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadError{ReadFailure::NotRegular});
  if (static_cast<std::uint64_t>(info.st_size) > kMaxVersionProfileBytes) {
    return std::unexpected(ReadError{ReadFailure::TooLarge});
  }
  std::string bytes;
  // One byte beyond the reported size lets an unchanged file end with a zero-length read before
  // the buffer fills: a 100-byte file gets 101 bytes, read returns 100, then 0.
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      // A full buffer means the file grew. Past the cap it is refused; otherwise the buffer
      // doubles but stops at cap plus one. Example: a 10 MiB file grows to min(20 MiB + 2, 16 MiB
      // + 1); if that fills too, the size exceeds the cap and the read fails.
      if (bytes.size() > kMaxVersionProfileBytes) return std::unexpected(ReadError{ReadFailure::TooLarge});
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxVersionProfileBytes + 1));
    }
    const ssize_t got = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      // A read cut short by a signal is simply retried.
      if (errno == EINTR) continue;
      return std::unexpected(ReadError{ReadFailure::Os, errno});
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Drops the unused spare bytes.
  bytes.resize(filled);
  return bytes;
}

}  // namespace

AppError version_profile_parse_error(const std::filesystem::path& path, const JsonError& error) {
  return AppError::launch(fmt::format("Invalid version profile {}: {}", path.string(), error.display()));
}

Result<std::optional<Json>> read_version_profile(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // A missing file is not an error, only an empty optional.
    if (errno == ENOENT) return std::optional<Json>();
    return fail(io_error(errno));
  }
  const auto not_regular = [&] {
    return fail(AppError::launch(fmt::format("Version profile is not a regular file: {}", path.string())));
  };
  const auto too_large = [&] {
    return fail(AppError::launch(fmt::format("Version profile is too large: {}", path.string())));
  };
  // These lstat checks refuse a link, folder or oversized file before it is opened; read_capped
  // repeats them on the descriptor.
  if (!S_ISREG(info.st_mode)) return not_regular();
  if (static_cast<std::uint64_t>(info.st_size) > kMaxVersionProfileBytes) return too_large();

  auto bytes = read_capped(path, false);
  if (!bytes) {
    // Each of the three ReadFailure values has its own case, so every failed read returns here.
    switch (bytes.error().failure) {
      case ReadFailure::TooLarge: return too_large();
      case ReadFailure::NotRegular: return not_regular();
      case ReadFailure::Os: return fail(io_error(bytes.error().code));
    }
  }
  auto document = parse_json_strict(*bytes);
  if (!document) return fail(version_profile_parse_error(path, document.error()));
  // Only the strict reader requires an object; read_profile_quietly accepts any JSON value.
  if (!document->is_object()) {
    return fail(AppError::launch(fmt::format("Version profile is not a JSON object: {}", path.string())));
  }
  return std::optional<Json>(std::move(*document));
}

std::optional<Json> read_profile_quietly(const std::filesystem::path& path) {
  // Passing true follows links, unlike the strict reader, and any failure at all becomes nullopt.
  auto bytes = read_capped(path, true);
  if (!bytes) return std::nullopt;
  auto document = parse_json_strict(*bytes);
  if (!document) return std::nullopt;
  return std::move(*document);
}

}  // namespace qv
