/*
 * Unpacks the native libraries named by a version profile into the launch's natives folder.
 * extract_natives walks the profile's libraries, asks native_archive_path for each library's
 * native archive, opens it with open_native_archive and hands it to one NativeExtractor. The
 * extractor reads each ZIP, keeps only native entries, builds their folders with open_entry_folder
 * and copies each entry into a freshly created file. Its copy buffer is shared by every archive of
 * the launch, while the size budget is counted per archive. Archives are taken in library order,
 * so a later archive's file replaces an earlier one of the same name.
 */
#include "launch/natives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "archive/zip_archive.h"
#include "core/json_access.h"
#include "core/unicode_text.h"
#include "fs/dir_ops.h"
#include "fs/library_path.h"
#include "fs/safe_path.h"
#include "launch/rules.h"

namespace qv {
namespace {

constexpr std::size_t kMaxLibraries = 10000;
constexpr std::uint64_t kMaxArchiveEntries = 10000;
// Per entry 128 MiB and per archive 512 MiB of extracted bytes, both counted from the sizes the
// archive declares.
constexpr std::uint64_t kMaxEntryBytes = 128ull << 20;
constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;
constexpr std::array<std::string_view, 3> kNativeExtensions{".dll", ".so", ".dylib"};

AppError unsafe_entry_path() { return AppError::launch("Native archive contains an unsafe path"); }

// The reader's own failures while copying count as I/O failures.
AppError as_io(AppError error) {
  error.kind = ErrorKind::Io;
  return error;
}

// The native archive of `library` below the libraries folder, when it has one for this platform.
std::optional<std::string> native_archive_path(const Json& library, const Platform& platform) {
  // A library whose rules exclude this platform has no natives, whatever its classifiers say.
  if (!library_rules_allow(library, platform)) return std::nullopt;
  const Json* classifiers = json_at(library, {"downloads", "classifiers"});
  if (classifiers == nullptr || !classifiers->is_object()) return std::nullopt;
  const auto key = native_classifier_key(library, *classifiers, platform);
  if (!key) return std::nullopt;
  // When the chosen classifier holds no path text, the library is skipped.
  return json_string_at(*classifiers, {*key, "path"});
}

Result<std::shared_ptr<archive::FileSource>> open_native_archive(const std::string& file, std::string_view relative) {
  auto kind = entry_kind(file);
  if (!kind) return fail(std::move(kind.error()));
  // A missing archive gets its own message, which asks the player to reinstall the version.
  if (*kind == EntryKind::Missing) {
    return fail(AppError::launch(
        fmt::format("Не хватает нативной библиотеки {}. Переустановите выбранную версию Minecraft.", relative)));
  }
  if (*kind != EntryKind::Regular) {
    return fail(AppError::launch(fmt::format("Native library is not a regular file: {}", relative)));
  }
  // Non-blocking and no-follow, so a FIFO or link swapped in since the check cannot hang or redirect the open.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(io_error(errno));
  struct stat info {};
  // The kind is checked again on the opened descriptor, since the file may have changed after
  // entry_kind looked at it; the size given to the source comes from this same fstat.
  if (::fstat(fd.get(), &info) != 0) return fail(io_error(errno));
  if (!S_ISREG(info.st_mode)) {
    return fail(AppError::launch(fmt::format("Native library is not a regular file: {}", relative)));
  }
  return std::make_shared<archive::FileSource>(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

// Whether an entry is one to extract, judged by its name as stored with '\' read as '/'.
bool is_native_entry(const archive::ZipEntry& entry, std::string_view name) {
  // The prefix test is case-insensitive, so META-INF/ in any casing is skipped; the extension test
  // is case-sensitive, so a name ending in ".DLL" is not extracted.
  if (ascii_lower(name).starts_with("meta-inf/") || entry.is_directory()) return false;
  // A link entry would be written as a file holding its target's name: never a usable library.
  if (entry.is_symlink()) return false;
  return std::ranges::any_of(kNativeExtensions, [&](std::string_view extension) { return name.ends_with(extension); });
}

// The entry's folders below the natives folder, created one at a time; an
// existing part must be a plain directory. No folders: an empty descriptor,
// the natives folder itself.
Result<UniqueFd> open_entry_folder(const HeldFolder& natives, std::span<const SafeName> folders) {
  UniqueFd current;
  int parent = natives.fd.get();
  std::string so_far = natives.path;
  for (const SafeName& folder : folders) {
    so_far += '/';
    so_far += folder.text();
    // Each part is checked before it is opened, so a file or link already standing on the path
    // stops the extraction instead of being used as a folder.
    auto kind = entry_kind_at(parent, folder.c_str());
    if (!kind) return fail(std::move(kind.error()));
    if (*kind != EntryKind::Missing && *kind != EntryKind::Directory) {
      return fail(AppError::launch(fmt::format("Native extraction path is not a regular directory: {}", so_far)));
    }
    const auto one_part = RelativePath::parse(folder.text());
    auto opened = open_subdirectory(parent, *one_part, *kind == EntryKind::Missing);
    if (!opened) return fail(std::move(opened.error()));
    current = std::move(*opened);
    // The next part is opened relative to this descriptor; the joined path serves only for
    // messages.
    parent = current.get();
  }
  return current;
}

class NativeExtractor {
 public:
  explicit NativeExtractor(const HeldFolder& natives) : natives_(natives), buffer_(64 * 1024) {}

  Result<void> extract_archive(std::shared_ptr<archive::FileSource> source) {
    // The declared count is read and limited before the archive is opened in full, so an archive
    // with more than 10000 entries fails with a clear message.
    auto count = archive::declared_entry_count(*source);
    if (!count) return fail(AppError::launch(fmt::format("ZIP error: {}", count.error().text)));
    if (*count > kMaxArchiveEntries) return fail(AppError::launch("Native archive contains too many entries"));
    const archive::ZipLimits limits{
        .max_entries = kMaxArchiveEntries,
        .max_entry_bytes = kMaxEntryBytes + 1,
        // The archive's own total is bounded below, over the entries that are extracted.
        .max_total_bytes = std::numeric_limits<std::uint64_t>::max(),
    };
    auto zip = archive::ZipArchive::open_source(std::move(source), limits);
    if (!zip) return fail(AppError::launch(fmt::format("ZIP error: {}", zip.error().text)));

    std::uint64_t extracted_bytes = 0;
    for (std::size_t index = 0; index < zip->entries().size(); ++index) {
      const archive::ZipEntry& entry = zip->entries()[index];
      const auto enclosed = entry.enclosed_name();
      // An entry whose name does not stay inside the target is skipped, not refused.
      if (!enclosed) continue;
      std::string name = entry.name;
      std::ranges::replace(name, '\\', '/');
      if (!is_native_entry(entry, name)) continue;
      if (entry.uncompressed_size > kMaxEntryBytes) {
        return fail(AppError::launch(fmt::format("Native archive entry is too large: {}", name)));
      }
      // Summed by declared size over the entries taken: four entries of 128 MiB make exactly 512
      // MiB and pass, but one more byte fails.
      extracted_bytes += entry.uncompressed_size;
      if (extracted_bytes > kMaxArchiveBytes) {
        return fail(AppError::launch("Native archive expands beyond the allowed size"));
      }
      if (auto written = extract_entry(*zip, index, *enclosed, name); !written) return written;
    }
    return {};
  }

 private:
  Result<void> extract_entry(const archive::ZipArchive& zip, std::size_t index, const std::string& enclosed,
                             const std::string& name) {
    // Every part must be a plain name: a "." or a ".." that stays inside is refused too.
    std::vector<SafeName> parts;
    // Splits on '/' into SafeNames: "linux/x64/lib.so" gives "linux", "x64" and "lib.so", the last
    // becoming the file and the rest its folders. The body runs at least once, even for an empty
    // name, so parts is never empty when back() is read.
    for (std::size_t start = 0; start <= enclosed.size();) {
      std::size_t end = std::min(enclosed.find('/', start), enclosed.size());
      auto part = SafeName::parse(std::string_view(enclosed).substr(start, end - start));
      if (!part) return fail(unsafe_entry_path());
      parts.push_back(std::move(*part));
      start = end + 1;
    }
    const SafeName file = std::move(parts.back());
    parts.pop_back();

    // The reader does not hold the entry to its declared size; the copy loop below checks it.
    auto reader = zip.open_entry(index, {.check_declared_size = false});
    if (!reader) return fail(AppError::launch(reader.error().text));
    auto folder = open_entry_folder(natives_, parts);
    if (!folder) return fail(std::move(folder.error()));

    // With no folders, open_entry_folder returns an empty descriptor, and the file goes straight
    // into the natives folder.
    const int folder_fd = *folder ? folder->get() : natives_.fd.get();

    auto kind = entry_kind_at(folder_fd, file.c_str());
    if (!kind) return fail(std::move(kind.error()));
    if (*kind == EntryKind::Regular) {
      // Left by an earlier archive of this launch: the later one wins.
      if (::unlinkat(folder_fd, file.c_str(), 0) != 0) return fail(io_error(errno));
    } else if (*kind != EntryKind::Missing) {
      return fail(
          AppError::launch(fmt::format("Refusing to replace non-regular native file: {}/{}", natives_.path, enclosed)));
    }
    auto target = create_file_exclusive(folder_fd, file);
    if (!target) return fail(std::move(target.error()));

    const std::uint64_t declared = zip.entries()[index].uncompressed_size;
    std::uint64_t copied = 0;
    bool longer_than_declared = false;
    while (true) {
      auto got = reader->read(buffer_);
      if (!got) return fail(as_io(std::move(got.error())));
      if (*got == 0) break;
      // The read is compared with what is still allowed, so bytes past the declared size are
      // caught before any of them is written; copied never exceeds declared, so the subtraction
      // cannot wrap.
      if (*got > declared - copied) {
        longer_than_declared = true;
        break;
      }
      if (auto written = write_all(target->get(), {reinterpret_cast<const char*>(buffer_.data()), *got}); !written) {
        return written;
      }
      copied += *got;
    }
    // Too short is refused as well as too long: a 1000-byte entry that yields 900 bytes fails
    // here, and the partial file stays.
    if (longer_than_declared || copied != declared) {
      return fail(AppError::launch(fmt::format("Native archive entry has an invalid size: {}", name)));
    }
    return {};
  }

  const HeldFolder& natives_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

Result<void> extract_natives(const Json& profile, const GameDir& game_dir, const HeldFolder& natives,
                             const Platform& platform) {
  const Json* libraries = json_at(profile, {"libraries"});
  // A profile without a libraries array has no natives to unpack, and the call succeeds.
  if (libraries == nullptr || !libraries->is_array()) return {};
  if (libraries->size() > kMaxLibraries) return fail(AppError::launch("Version metadata contains too many libraries"));
  const std::string libraries_dir = game_dir_text(game_dir) + "/libraries";

  NativeExtractor extractor(natives);
  for (const Json& library : *libraries) {
    const auto relative = native_archive_path(library, platform);
    if (!relative) continue;
    // The metadata path is checked before it is joined under the libraries folder.
    if (!is_safe_relative_path(*relative)) {
      return fail(AppError::launch("Version metadata contains an unsafe native library path"));
    }
    auto source = open_native_archive(fmt::format("{}/{}", libraries_dir, *relative), *relative);
    if (!source) return fail(std::move(source.error()));
    if (auto extracted = extractor.extract_archive(std::move(*source)); !extracted) return extracted;
  }
  return {};
}

}  // namespace qv
