/*
 * Builds a ZIP archive in memory. Each add writes a local header and the entry's data to bytes_
 * and appends the matching central directory row to directory_; finish then joins the two and
 * appends the end record. Entries are written with no ZIP64 or extra fields, so every size, count
 * and offset must fit the 32- and 16-bit fields.
 */
#include "archive/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>

#include "archive/byte_order.h"

namespace qv::archive {
namespace {

constexpr std::uint64_t max_field = 0xFFFFFFFF;
constexpr std::uint16_t version_needed = 20;
// Made by a Unix writer, so the mode in the external attributes counts.
constexpr std::uint16_t version_made_by = (3 << 8) | 20;
constexpr std::uint16_t utf8_flag = 0x0800;

Result<std::string> deflate_raw(std::string_view content) {
  z_stream stream{};
  // Negative window bits make zlib write raw deflate data without its own header and checksum,
  // which is the form ZIP entries hold.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(AppError::message("cannot start deflate"));
  }
  // deflateBound sizes the output so a single Z_FINISH call can complete the stream; the result is
  // then trimmed to total_out.
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return fail(AppError::message("deflate failed"));
  return out;
}

std::pair<std::uint16_t, std::uint16_t> dos_time_date(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // DOS dates start in 1980.
  if (local.tm_year < 80) return {0, (1 << 5) | 1};
  // Seconds are stored halved in 5 bits, so 13:45:31 becomes (13 << 11) | (45 << 5) | 15.
  auto time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  auto date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return {time, date};
}

}  // namespace

Result<void> ZipWriter::add(std::string_view name, std::string_view content, ZipMethod method, std::time_t modified) {
  if (method != ZipMethod::Stored && method != ZipMethod::Deflate) {
    return fail(AppError::message("only stored and deflated entries can be written"));
  }
  if (name.empty() || name.size() > 0xFFFF) return fail(AppError::message("invalid entry name"));
  // The end record holds a 16-bit count and the headers hold 32-bit sizes and offsets;
  // bytes_.size() becomes the next entry's offset.
  if (entry_count_ >= 0xFFFF || content.size() >= max_field || bytes_.size() >= max_field) {
    return fail(AppError::message("archive too large"));
  }
  std::string compressed;
  std::string_view data = content;
  if (method == ZipMethod::Deflate) {
    auto deflated = deflate_raw(content);
    if (!deflated) return fail(deflated.error());
    compressed = std::move(*deflated);
    data = compressed;
  }
  // The CRC-32 covers the uncompressed content, whichever method stores it.
  const auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
  const auto [time, date] = dos_time_date(modified);
  const bool ascii = std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Bit 11 marks the name as UTF-8; a pure ASCII name leaves it clear.
  const std::uint16_t flags = ascii ? 0 : utf8_flag;
  const auto offset = static_cast<std::uint32_t>(bytes_.size());
  // The Unix mode goes in the high 16 bits of the external attributes: 040755 for names ending in
  // '/', else 0100644.
  const std::uint32_t mode = name.ends_with('/') ? 040755 : 0100644;

  // The fields from flags through the extra length are laid out identically in both headers.
  auto common = [&](std::string& out) {
    put16(out, flags);
    put16(out, static_cast<std::uint16_t>(method));
    put16(out, time);
    put16(out, date);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(content.size()));
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);  // extra field
  };
  put32(bytes_, 0x04034b50);
  put16(bytes_, version_needed);
  common(bytes_);
  bytes_.append(name);
  bytes_.append(data);

  put32(directory_, 0x02014b50);
  put16(directory_, version_made_by);
  put16(directory_, version_needed);
  common(directory_);
  put16(directory_, 0);  // comment
  put16(directory_, 0);  // disk
  put16(directory_, 0);  // internal attributes
  put32(directory_, mode << 16);
  put32(directory_, offset);
  directory_.append(name);
  ++entry_count_;
  return {};
}

Result<std::string> ZipWriter::finish() {
  // The directory's offset and size must still fit in 32 bits once the two parts are joined.
  if (bytes_.size() + directory_.size() >= max_field) return fail(AppError::message("archive too large"));
  std::string out = std::move(bytes_);
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out.append(directory_);
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entry_count_));
  put16(out, static_cast<std::uint16_t>(entry_count_));
  put32(out, static_cast<std::uint32_t>(directory_.size()));
  put32(out, directory_offset);
  put16(out, 0);
  // Leaves the writer empty after its bytes have been moved out.
  bytes_.clear();
  directory_.clear();
  entry_count_ = 0;
  return out;
}

}  // namespace qv::archive
