/*
 * Reads and writes skin files through a held folder descriptor. Reads stat the entry without
 * following links, then open it, check it again and count the bytes as they arrive. Writes go to a
 * freshly named temporary sibling that is written, synced and closed before a rename puts it over
 * the target; a failure removes the sibling.
 */
#include "storage/skins/skin_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/app_error.h"
#include "fs/dir_ops.h"
#include "fs/temp_sibling.h"

namespace qv {
namespace {

using Bytes = std::optional<std::string>;

std::unexpected<std::string> not_regular(const std::filesystem::path& path) {
  return std::unexpected(fmt::format("{} is not a regular file", path.string()));
}

std::unexpected<std::string> too_large(const std::filesystem::path& path) {
  return std::unexpected(fmt::format("{} is too large", path.string()));
}

std::unexpected<std::string> failed(std::string_view what, const std::filesystem::path& path, int code) {
  return std::unexpected(fmt::format("Failed to {} {}: {}", what, path.string(), os_error_text(code)));
}

// `name` relative to `dir_fd` (or an absolute path with AT_FDCWD); `path`
// names it in messages.
std::expected<Bytes, std::string> read_limited_at(int dir_fd, const char* name, const std::filesystem::path& path,
                                                  std::uint64_t limit) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a link report itself, so it is refused as not regular instead of
  // being read through.
  if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Bytes{};
    return failed("inspect", path, errno);
  }
  if (!S_ISREG(info.st_mode)) return not_regular(path);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return too_large(path);

  // Non-blocking, so a FIFO swapped in after the check cannot hang the open.
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed("read", path, errno);
  const UniqueFd file(fd);
  // The entry may have changed between the first stat and the open, so the opened descriptor is
  // checked again.
  if (::fstat(fd, &info) != 0) return failed("read", path, errno);
  if (!S_ISREG(info.st_mode)) return not_regular(path);

  std::string bytes;
  // This size comes from the second stat and may exceed the limit, so the reservation is capped by
  // the limit.
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit)));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed("read", path, errno);
    }
    if (got == 0) return Bytes(std::move(bytes));
    // The file may have grown since its size was read.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) return too_large(path);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::expected<Bytes, std::string> read_file_limited(const HeldFolder& folder, std::string_view name,
                                                    std::uint64_t limit) {
  // Copies the view into a string to get the NUL-terminated name the system call needs.
  const std::string entry(name);
  return read_limited_at(folder.fd.get(), entry.c_str(), folder.file(name), limit);
}

std::expected<Bytes, std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit) {
  return read_limited_at(AT_FDCWD, path.c_str(), path, limit);
}

std::expected<std::string, std::string> new_sibling_name(const HeldFolder& folder, std::string_view name) {
  const auto target = SafeName::parse(name);
  // A name that is not one plain entry name is reported with the system's text for an invalid
  // argument.
  if (!target) return std::unexpected(os_error_text(EINVAL));
  auto sibling = temp_sibling_name(*target);
  if (!sibling) return std::unexpected(sibling.error().text);
  remove_stale_temp_siblings(folder.fd.get(), *target);
  return sibling->text();
}

std::expected<std::string, std::string> write_temporary_sibling(const HeldFolder& folder, std::string_view name,
                                                                std::string_view bytes) {
  const auto prepare_failed = [&](const std::string& error) {
    return std::unexpected(fmt::format("Failed to prepare {}: {}", folder.file(name).string(), error));
  };
  auto named = new_sibling_name(folder, name);
  if (!named) return prepare_failed(named.error());
  const std::string temp = std::move(*named);
  // O_EXCL fails if anything, a link included, already has that name, so an existing entry is
  // never overwritten.
  const int fd = ::openat(folder.fd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return prepare_failed(os_error_text(errno));
  UniqueFd file(fd);
  std::string error;
  // Write, sync and close run in that order and the first failure wins; the close goes through
  // release so the holder will not close it again, and its error counts because close can report a
  // failed write.
  if (auto written = write_all(fd, bytes); !written)
    error = written.error().text;
  else if (::fsync(fd) != 0)
    error = os_error_text(errno);
  else if (::close(file.release()) != 0)
    error = os_error_text(errno);
  if (error.empty()) return temp;
  // Closes the descriptor if a failure left it open, then removes the partial sibling.
  file.reset();
  ::unlinkat(folder.fd.get(), temp.c_str(), 0);
  return prepare_failed(error);
}

std::expected<void, std::string> write_file_atomically(const HeldFolder& folder, std::string_view name,
                                                       std::string_view bytes) {
  const std::string target(name);
  const std::filesystem::path path = folder.file(name);
  // The target's kind is checked before any sibling is written, so a folder or link at that name
  // costs no write.
  auto kind = entry_kind_at(folder.fd.get(), target.c_str());
  if (!kind) return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), kind.error().text));
  if (*kind != EntryKind::Missing && *kind != EntryKind::Regular) return not_regular(path);

  auto temp = write_temporary_sibling(folder, name, bytes);
  if (!temp) return std::unexpected(temp.error());
  // rename() replaces the target in one step: no moment without it.
  if (::renameat(folder.fd.get(), temp->c_str(), folder.fd.get(), target.c_str()) != 0) {
    // errno is saved before the cleanup call can change it.
    const int code = errno;
    ::unlinkat(folder.fd.get(), temp->c_str(), 0);
    return failed("replace", path, code);
  }
  // Makes the rename itself durable; the data already is.
  ::fsync(folder.fd.get());
  return {};
}

std::expected<void, std::string> remove_regular_file(const HeldFolder& folder, std::string_view name) {
  const std::string target(name);
  const std::filesystem::path path = folder.file(name);
  auto kind = entry_kind_at(folder.fd.get(), target.c_str());
  if (!kind) return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), kind.error().text));
  if (*kind == EntryKind::Missing) return {};
  if (*kind != EntryKind::Regular) return not_regular(path);
  // An entry gone between the check and the unlink counts as removed, like a missing one.
  if (::unlinkat(folder.fd.get(), target.c_str(), 0) != 0 && errno != ENOENT) return failed("remove", path, errno);
  return {};
}

std::expected<bool, std::string> entry_exists(const HeldFolder& folder, std::string_view name) {
  // The temporary string lives to the end of the full expression, so its c_str stays valid during
  // the call.
  auto kind = entry_kind_at(folder.fd.get(), std::string(name).c_str());
  if (!kind) return std::unexpected(kind.error().text);
  return *kind != EntryKind::Missing;
}

}  // namespace qv
