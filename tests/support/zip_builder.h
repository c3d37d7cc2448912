#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

// One entry exactly as it goes into the archive: every field can lie.
struct RawZipEntry {
  std::string name;
  // The bytes as stored, already compressed for the method.
  std::string data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  // Sizes and offset written as 0xFFFFFFFF with a ZIP64 extra field.
  bool zip64 = false;
  // The Unix file mode in the external attributes (0120777 makes a link).
  std::uint32_t unix_mode = 0100644;
};

// An entry whose `stored_bytes` were made by `method` from `content`; CRC-32 and sizes filled in.
RawZipEntry zip_entry(std::string name, std::string_view content, std::uint16_t method = 0,
                      std::optional<std::string> stored_bytes = std::nullopt);

// Overrides of the end records, for archives that lie about their directory.
struct ZipLayout {
  std::optional<std::uint64_t> claimed_entry_count = std::nullopt;
  std::optional<std::uint64_t> claimed_directory_offset = std::nullopt;
  std::optional<std::uint64_t> claimed_directory_size = std::nullopt;
  // Write ZIP64 end records (with the claimed values, if any).
  bool zip64_end = false;
};

std::string build_zip(const std::vector<RawZipEntry>& entries, const ZipLayout& layout = {});

// Raw deflate of `content` through zlib.
std::string deflate_bytes(std::string_view content);

}  // namespace qv::testing
