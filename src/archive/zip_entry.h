#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::archive {

// Compression methods by their number in the format.
enum class ZipMethod : std::uint16_t {
  Stored = 0,
  Deflate = 8,
  Deflate64 = 9,
  Bzip2 = 12,
  Lzma = 14,
  Zstd = 93,
  Xz = 95,
};

// One row of the central directory, sizes and offset already widened by ZIP64.
struct ZipEntry {
  // UTF-8: taken as is when the entry says so, else converted from CP437.
  std::string name;
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  bool is_directory() const { return name.ends_with('/') || name.ends_with('\\'); }
  bool is_encrypted() const { return (flags & 0x0001) != 0 || (flags & 0x0040) != 0 || method == 99; }
  // A symbolic link stored by a Unix writer.
  bool is_symlink() const;
  std::optional<std::string> enclosed_name() const;
};

}  // namespace qv::archive
