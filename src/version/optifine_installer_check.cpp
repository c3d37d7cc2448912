/*
 * Inspects a downloaded OptiFine installer JAR before anything runs it. The file's size and the
 * ZIP's entry count are bounded first. The patcher class header then gives the Java major it
 * needs, and a metadata class must mention the Minecraft version. A top-level bundled
 * launchwrapper JAR, if any, is read whole with its version taken from its entry name. Entries are
 * read through read_entry_start, which caps how many bytes come from each.
 */
#include "version/optifine_installer_check.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <vector>

#include "archive/zip_archive.h"
#include "version/optifine_io.h"

namespace qv {
namespace {

// Read only for its first eight bytes: magic and class file version.
constexpr std::string_view kPatcherEntry = "optifine/Patcher.class";
// Searched in this order, and the first one present is the one read.
constexpr std::array<std::string_view, 4> kMetadataEntries = {
    "srg/net/optifine/Config.class",
    "notch/net/optifine/Config.class",
    "net/optifine/Config.class",
    "Config.class",
};
constexpr std::uint64_t kMetadataReadBytes = 2 * 1024 * 1024;
constexpr std::uint64_t kLaunchwrapperReadBytes = 8 * 1024 * 1024;
constexpr std::size_t kLaunchwrapperMinBytes = 10'000;
constexpr std::size_t kLaunchwrapperVersionMaxChars = 30;
constexpr std::uint16_t kMinClassMajor = 52;  // Java 8
constexpr std::uint16_t kMaxClassMajor = 70;  // Java 26
// A class file major minus 44 is the Java version: 52 gives 8, 70 gives 26.
constexpr std::uint16_t kClassMajorToJava = 44;
constexpr std::string_view kLaunchwrapperPrefix = "launchwrapper-of-";
constexpr std::string_view kJarSuffix = ".jar";
// What a read that ends before the bytes it needs reports.
constexpr std::string_view kUnexpectedEnd = "failed to fill whole buffer";

// Reads up to `max_bytes` of an entry; an entry that cannot be opened gives `open_failure`.
TextResult<std::string> read_entry_start(const archive::ZipArchive& zip, std::size_t index, std::uint64_t max_bytes,
                                         const std::optional<std::string>& open_failure) {
  auto reader = zip.open_entry(index);
  // A caller-given text replaces the archive's own error for an entry that will not open. With
  // nullopt, the reader's text is kept.
  if (!reader) return std::unexpected(open_failure ? *open_failure : plain_error_text(reader.error()));
  std::string bytes;
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (bytes.size() < max_bytes) {
    // Each read asks only for what is left below max_bytes, so the result never exceeds it.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), max_bytes - bytes.size()));
    auto got = reader->read({buffer.data(), want});
    if (!got) return std::unexpected(plain_error_text(got.error()));
    if (*got == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return bytes;
}

bool is_version_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

// Repeated prefixes and suffixes are all stripped: "launchwrapper-of-1.12.jar" gives "1.12". The
// rest must be 1 to 30 letters, digits or dots.
std::optional<std::string> bundled_launchwrapper_version(std::string_view entry_name) {
  while (entry_name.starts_with(kLaunchwrapperPrefix)) entry_name.remove_prefix(kLaunchwrapperPrefix.size());
  while (entry_name.ends_with(kJarSuffix)) entry_name.remove_suffix(kJarSuffix.size());
  if (entry_name.empty() || entry_name.size() > kLaunchwrapperVersionMaxChars) return std::nullopt;
  for (char c : entry_name) {
    if (!is_version_char(c)) return std::nullopt;
  }
  return std::string(entry_name);
}

// The reader refuses an archive above the entry cap before reading its directory.
bool is_entry_count_refusal(const AppError& error) {
  return error.text.starts_with("invalid ZIP archive: too many entries");
}

TextResult<std::uint32_t> patcher_java_major(const archive::ZipArchive& zip) {
  const auto index = zip.find(kPatcherEntry);
  const std::string not_found = "Selected JAR does not contain the OptiFine patcher";
  if (!index) return std::unexpected(not_found);
  auto head = read_entry_start(zip, *index, 8, not_found);
  if (!head) return std::unexpected(std::move(head.error()));
  // Fewer than eight bytes means the entry ended before the version field, reported with the
  // reader's own short-read text.
  if (head->size() < 8) return std::unexpected(std::string(kUnexpectedEnd));
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>((*head)[at]); };
  const bool magic = byte(0) == 0xCA && byte(1) == 0xFE && byte(2) == 0xBA && byte(3) == 0xBE;
  // Bytes 4 and 5 are the minor version and are skipped. Bytes 6 and 7 are the big-endian major.
  const auto major = static_cast<std::uint16_t>(byte(6) << 8 | byte(7));
  if (!magic || major < kMinClassMajor || major > kMaxClassMajor) {
    return std::unexpected("OptiFine patcher has an unsupported Java class version");
  }
  return static_cast<std::uint32_t>(major - kClassMajorToJava);
}

TextResult<void> check_version_metadata(const archive::ZipArchive& zip, std::string_view minecraft_version) {
  std::optional<std::size_t> index;
  for (std::string_view name : kMetadataEntries) {
    if ((index = zip.find(name))) break;
  }
  if (!index) return std::unexpected("OptiFine installer has no version metadata");
  auto metadata = read_entry_start(zip, *index, kMetadataReadBytes, "Selected JAR is not an OptiFine installer");
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  // The version is searched as plain bytes anywhere in the first 2 MiB of the class.
  if (metadata->find(minecraft_version) == std::string::npos) {
    return std::unexpected("Installer metadata does not match the selected Minecraft version");
  }
  return {};
}

// No bundled launchwrapper is not an error and gives an empty optional. A bundled one with a bad
// name or contents fails the whole inspection.
TextResult<std::optional<NestedLaunchwrapper>> read_nested_launchwrapper(const archive::ZipArchive& zip) {
  const auto entry = find_launchwrapper_entry(zip.entries());
  if (!entry) return std::nullopt;
  auto version = bundled_launchwrapper_version(*entry);
  if (!version) return std::unexpected("Invalid bundled launchwrapper version");
  // One byte past the cap tells a whole entry from one that would be cut short.
  auto jar = read_entry_start(zip, *zip.find(*entry), kLaunchwrapperReadBytes + 1, std::nullopt);
  if (!jar) return std::unexpected(std::move(jar.error()));
  // The size must be from 10,000 bytes to the 8 MiB cap, and the data must start with the ZIP "PK"
  // signature.
  if (jar->size() < kLaunchwrapperMinBytes || jar->size() > kLaunchwrapperReadBytes || !jar->starts_with("PK")) {
    return std::unexpected("Invalid bundled launchwrapper");
  }
  return NestedLaunchwrapper{std::move(*version), std::move(*jar)};
}

}  // namespace

TextResult<OptiFineInstallerInfo> inspect_optifine_installer(const std::filesystem::path& installer,
                                                             std::string_view minecraft_version) {
  if (auto regular = ensure_regular_file(installer); !regular) return std::unexpected(std::move(regular.error()));
  struct stat info {};
  if (::stat(installer.c_str(), &info) != 0) return std::unexpected(io_error_to_string(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The file on disk is held to the same bounds as the streamed download.
  if (size < optifine_installer_min_bytes || size > optifine_installer_max_bytes) {
    return std::unexpected("OptiFine installer size is invalid");
  }

  archive::ZipLimits limits;
  limits.max_entries = optifine_installer_max_entries;
  auto zip = archive::ZipArchive::open_file(installer, limits);
  if (!zip) {
    // The reader's entry-cap text is mapped to a message of this install. Any other open failure
    // keeps the reader's text.
    if (is_entry_count_refusal(zip.error())) return std::unexpected("OptiFine installer has too many entries");
    return std::unexpected(plain_error_text(zip.error()));
  }

  OptiFineInstallerInfo result;
  auto java_major = patcher_java_major(*zip);
  if (!java_major) return std::unexpected(std::move(java_major.error()));
  result.patcher_java_major = *java_major;
  if (auto matches = check_version_metadata(*zip, minecraft_version); !matches) {
    return std::unexpected(std::move(matches.error()));
  }
  auto launchwrapper = read_nested_launchwrapper(*zip);
  if (!launchwrapper) return std::unexpected(std::move(launchwrapper.error()));
  result.nested_launchwrapper = std::move(*launchwrapper);
  return result;
}

// Only a top-level entry qualifies, with the prefix and ".jar", and the first match in archive
// order wins.
std::optional<std::string> find_launchwrapper_entry(std::span<const archive::ZipEntry> entries) {
  for (const archive::ZipEntry& entry : entries) {
    const std::string& name = entry.name;
    if (name.size() > 16 && name.starts_with(kLaunchwrapperPrefix) && name.ends_with(kJarSuffix) &&
        name.find('/') == std::string::npos) {
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace qv
