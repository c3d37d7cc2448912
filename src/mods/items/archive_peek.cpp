/*
 * Opens a zip archive in a folder only to read its index, under limits sized for that purpose.
 * Entry count and central directory size are capped, and each entry is capped at the index's
 * maximum size. peek_archive returns nothing once the deadline has passed or when opening, stat or
 * parsing fails, so callers cannot tell these cases apart.
 */
#include "mods/items/archive_peek.h"

#include <sys/stat.h>

#include <limits>
#include <memory>

#include "fs/dir_ops.h"
#include "mods/modpacks/modrinth_index.h"

namespace qv {

archive::ZipLimits peek_limits() {
  return archive::ZipLimits{
      .max_entries = 100'000,
      .max_central_directory_bytes = 16ull << 20,
      .max_entry_bytes = kMaxModrinthIndexBytes,
      // Nothing but the index is ever read, so the sum of the others is no concern.
      .max_total_bytes = std::numeric_limits<std::uint64_t>::max(),
  };
}

std::optional<archive::ZipArchive> peek_archive(const HeldDir& folder, const SafeName& name, PeekDeadline deadline) {
  // The deadline is checked once, before opening; an open that is already under way is not cut
  // short by it.
  if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  auto file = open_file_for_reading(folder.fd.get(), name);
  if (!file) return std::nullopt;
  struct stat info {};
  // The size from fstat is given to FileSource as the archive's length.
  if (::fstat(file->get(), &info) != 0) return std::nullopt;
  auto source = std::make_shared<archive::FileSource>(std::move(*file), static_cast<std::uint64_t>(info.st_size));
  auto archive = archive::ZipArchive::open_source(std::move(source), peek_limits());
  if (!archive) return std::nullopt;
  return std::move(*archive);
}

}  // namespace qv
