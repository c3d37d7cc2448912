/*
 * Opens a downloaded zip from a held folder and extracts its entries into a staging folder,
 * checking byte caps while streaming. open_downloaded_archive sets the per-entry cap on the
 * archive itself. extract_entry_to then handles each entry: it finds a link-free destination,
 * creates the file, and copies through copy_archive_entry_limited. That copy counts the entry's
 * bytes and a running total shared across every entry of one archive, and can feed the bytes to a
 * digest.
 */
#include "mods/install/archive_extract.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "fs/dir_ops.h"
#include "mods/content_path.h"

namespace qv {
namespace {

constexpr std::string_view kOverLimits = "Archive exceeds safe extraction limits";

}  // namespace

archive::ZipLimits extraction_limits() {
  // The total is left unlimited here because the copy enforces kExtractTotalCap against the
  // caller's running total.
  return archive::ZipLimits{
      .max_entry_bytes = kExtractEntryCap,
      .max_total_bytes = std::numeric_limits<std::uint64_t>::max(),
  };
}

std::expected<archive::ZipArchive, std::string> open_downloaded_archive(const HeldDir& folder, const SafeName& name,
                                                                        std::string_view open_failure) {
  auto file = open_file_for_reading(folder.fd.get(), name);
  if (!file) return std::unexpected(file.error().text);
  struct stat info {};
  // The size comes from the opened descriptor, so it describes the file actually being read.
  if (::fstat(file->get(), &info) != 0) return std::unexpected(os_error_text(errno));
  auto source = std::make_shared<archive::FileSource>(std::move(*file), static_cast<std::uint64_t>(info.st_size));
  auto archive = archive::ZipArchive::open_source(std::move(source), extraction_limits());
  // The caller's prefix is joined to the error text with no separator.
  if (!archive) return std::unexpected(std::string(open_failure) + archive.error().text);
  return std::move(*archive);
}

std::expected<std::uint64_t, std::string> copy_archive_entry_limited(const archive::ZipArchive& archive,
                                                                     std::size_t index, int fd,
                                                                     std::uint64_t& archive_total,
                                                                     net::Digest* digest) {
  // An entry that says it is larger would only fail once 1 GiB is on disk.
  if (archive.entries()[index].uncompressed_size > kExtractEntryCap) return std::unexpected(std::string(kOverLimits));
  // Counts the bytes actually streamed, so an entry whose data outgrows its declared size still
  // stops at the cap.
  std::uint64_t entry_bytes = 0;
  auto copied = archive.stream_entry(index, [&](std::string_view chunk) -> Result<void> {
    entry_bytes += chunk.size();
    archive_total += chunk.size();
    // Checked before writing, so the chunk that crosses a cap never reaches the file; e.g. with
    // the total 10 bytes short of its cap, a 20-byte chunk fails unwritten.
    if (entry_bytes > kExtractEntryCap || archive_total > kExtractTotalCap)
      return fail(AppError::message(std::string(kOverLimits)));
    if (auto written = write_all(fd, chunk); !written) return fail(AppError::message(written.error().text));
    if (digest) (void)digest->on_data(chunk);
    return {};
  });
  if (!copied) return std::unexpected(std::move(copied.error().text));
  // The digest is finished only after a full copy; on failure it is left as it was fed.
  if (digest) (void)digest->on_end();
  return entry_bytes;
}

std::expected<std::uint64_t, std::string> extract_entry_to(const archive::ZipArchive& archive, std::size_t index,
                                                           const HeldDir& staging, std::string_view relative,
                                                           std::uint64_t& archive_total, net::Digest* digest) {
  auto destination = refuse_symlink_path(staging, relative, MissingFolders::Create);
  if (!destination) return std::unexpected(std::move(destination.error()));
  auto file = create_file_exclusive(destination->dir.fd.get(), destination->name);
  if (!file) return std::unexpected(file.error().text);
  auto copied = copy_archive_entry_limited(archive, index, file->get(), archive_total, digest);
  // Writing out starts now, while the next entry is extracted.
  if (copied) (void)::sync_file_range(file->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return copied;
}

}  // namespace qv
