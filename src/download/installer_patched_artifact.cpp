/*
 * Decides whether a loader installer's patched client already exists in complete form. The
 * client's path comes from the install profile's data.PATCHED.client value, a bracketed Maven
 * coordinate resolved under the game directory's libraries. patched_artifact_sha256 then checks
 * the file's type, size range and ZIP contents, and hashes it only when all of these pass. A
 * missing or incomplete file yields no value, while a non-regular or oversized file is an error.
 */
#include "download/installer_patched_artifact.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "archive/zip_archive.h"
#include "archive/zip_source.h"
#include "core/unicode_text.h"
#include "download/json_access.h"
#include "fs/library_path.h"
#include "fs/unique_fd.h"
#include "net/body_parts.h"

namespace qv {
namespace {

constexpr std::uint64_t complete_min_bytes = 4'097;
constexpr std::uint64_t artifact_max_bytes = 536'870'912;
constexpr std::uint64_t artifact_max_entries = 100'000;

bool has_class_file(const archive::ZipArchive& archive) {
  return std::ranges::any_of(archive.entries(), [](const archive::ZipEntry& entry) {
    // One entry whose name ends in ".class" is enough.
    return entry.name.size() >= 6 && entry.name.ends_with(".class");
  });
}

Result<std::string> file_sha256(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a link at the final name, matching the lstat check the
  // caller made.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return fail(io_error(errno));
  net::Digest digest(net::DigestKind::Sha256);
  std::string buffer(65'536, '\0');
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A read interrupted by a signal is retried; any other read error ends the hash.
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    if (got == 0) break;
    if (auto fed = digest.on_data(std::string_view(buffer.data(), static_cast<std::size_t>(got))); !fed) {
      return fail(fed.error());
    }
  }
  if (auto ended = digest.on_end(); !ended) return fail(ended.error());
  return digest.hex();
}

}  // namespace

std::optional<std::string> resolve_maven_data_path(std::string_view value, std::string_view game_dir) {
  const std::string_view trimmed = trim_unicode_white_space(value);
  // "  [a:b:1]  " trims to a bracketed value whose inner "a:b:1" is mapped by maven_library_path.
  // A value without both brackets is treated as a literal.
  if (trimmed.size() < 2 || !trimmed.starts_with('[') || !trimmed.ends_with(']')) return std::nullopt;
  auto relative = maven_library_path(trimmed.substr(1, trimmed.size() - 2));
  if (!relative) return std::nullopt;
  return (std::filesystem::path(game_dir) / "libraries" / *relative).string();
}

std::optional<std::string> patched_artifact_path(const Json& install_profile, std::string_view game_dir) {
  auto value = json_string_at(install_profile, {"data", "PATCHED", "client"});
  if (!value) return std::nullopt;
  return resolve_maven_data_path(*value, game_dir);
}

Result<std::optional<std::string>> patched_artifact_sha256(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself rather than its target. ENOENT means the installer has not
  // produced the client yet.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(io_error(errno));
  }
  // Links, folders and special files are never a client the installer made.
  if (!S_ISREG(info.st_mode)) {
    return fail(AppError::download(fmt::format("Patched artifact is not a regular file: {}", path)));
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A file below 4,097 bytes is taken as partly written, not as an error.
  if (size < complete_min_bytes) return std::nullopt;
  if (size > artifact_max_bytes) {
    return fail(AppError::download(fmt::format("Patched artifact is unexpectedly large: {}", path)));
  }
  auto source = archive::FileSource::open(path);
  if (!source) return fail(std::move(source.error()));
  auto zip = archive::ZipArchive::open_source(*source, archive::ZipLimits{.max_entries = artifact_max_entries});
  // A ZIP that cannot be read, is empty or holds no class is counted as incomplete rather than
  // failing, so the caller runs the installer again.
  if (!zip || zip->entries().empty() || !has_class_file(*zip)) return std::nullopt;
  auto digest = file_sha256(path);
  if (!digest) return fail(std::move(digest.error()));
  return *digest;
}

}  // namespace qv
