#include "zip_builder.h"

#include <zlib.h>

#include "archive/byte_order.h"

namespace qv::testing {

using archive::put16;
using archive::put32;
using archive::put64;

RawZipEntry zip_entry(std::string name, std::string_view content, std::uint16_t method,
                      std::optional<std::string> stored_bytes) {
  RawZipEntry entry;
  entry.name = std::move(name);
  entry.data = stored_bytes ? std::move(*stored_bytes) : std::string(content);
  entry.method = method;
  entry.crc32 = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
  entry.compressed_size = entry.data.size();
  entry.uncompressed_size = content.size();
  return entry;
}

std::string deflate_bytes(std::string_view content) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string build_zip(const std::vector<RawZipEntry>& entries, const ZipLayout& layout) {
  std::string out;
  std::string directory;
  for (const auto& entry : entries) {
    const std::uint64_t offset = out.size();
    std::string extra;
    if (entry.zip64) {
      put16(extra, 0x0001);
      put16(extra, 24);
      put64(extra, entry.uncompressed_size);
      put64(extra, entry.compressed_size);
      put64(extra, offset);
    }
    auto narrow = [&](std::uint64_t value) { return entry.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value); };
    auto header = [&](std::string& to) {
      put16(to, entry.flags);
      put16(to, entry.method);
      put16(to, 0);
      put16(to, 0x21);
      put32(to, entry.crc32);
      put32(to, narrow(entry.compressed_size));
      put32(to, narrow(entry.uncompressed_size));
      put16(to, static_cast<std::uint16_t>(entry.name.size()));
      put16(to, static_cast<std::uint16_t>(extra.size()));
    };
    put32(out, 0x04034b50);
    put16(out, entry.zip64 ? 45 : 20);
    header(out);
    out += entry.name;
    out += extra;
    out += entry.data;

    put32(directory, 0x02014b50);
    put16(directory, (3 << 8) | 45);
    put16(directory, entry.zip64 ? 45 : 20);
    header(directory);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, entry.unix_mode << 16);
    put32(directory, narrow(offset));
    directory += entry.name;
    directory += extra;
  }
  const std::uint64_t directory_offset = layout.claimed_directory_offset.value_or(out.size());
  const std::uint64_t directory_size = layout.claimed_directory_size.value_or(directory.size());
  const std::uint64_t count = layout.claimed_entry_count.value_or(entries.size());
  out += directory;
  if (layout.zip64_end) {
    const std::uint64_t record_offset = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, directory_size);
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record_offset);
    put32(out, 1);
  }
  auto narrow16 = [&](std::uint64_t value) { return layout.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(value); };
  auto narrow32 = [&](std::uint64_t value) {
    return layout.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
  };
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, narrow16(count));
  put16(out, narrow16(count));
  put32(out, narrow32(directory_size));
  put32(out, narrow32(directory_offset));
  put16(out, 0);
  return out;
}

}  // namespace qv::testing
