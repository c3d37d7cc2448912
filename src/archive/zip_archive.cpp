/*
 * Parses a ZIP archive from a ZipSource and hands out readers for its entries. Opening finds the
 * end record among the archive's last bytes and follows a ZIP64 locator if one sits just before
 * it. It then reads the whole central directory into ZipEntry rows, checking counts, sizes and
 * offsets against the ZipLimits and the archive's bounds before memory is reserved from them.
 * Later calls read only local headers and entry data: open_entry builds an EntryReader, and
 * stream_entry, read_entry and read_prefix drive it into a sink, a string or a bounded string.
 */
#include "archive/zip_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <fmt/format.h>

#include "archive/byte_order.h"
#include "archive/cp437.h"
#include "archive/decoders.h"
#include "archive/enclosed_name.h"

namespace qv::archive {
namespace {

// Record signatures and the sizes of each record's fixed part; the variable name, extra and
// comment fields follow that part.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t central_size = 46;
constexpr std::size_t local_size = 30;
constexpr std::size_t max_comment = 0xFFFF;

AppError invalid(std::string_view what) { return AppError::message(fmt::format("invalid ZIP archive: {}", what)); }

Result<std::vector<std::uint8_t>> read_bytes(const ZipSource& source, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (auto read = source.read_at(offset, bytes); !read) return fail(read.error());
  return bytes;
}

struct Directory {
  std::uint64_t entry_count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  // Where the records after the central directory begin.
  std::uint64_t end = 0;
};

// Locates the central directory through the end record or, when a locator is present, the ZIP64
// end record, with `end` set to the record that follows the directory.
Result<Directory> find_directory(const ZipSource& source) {
  const std::uint64_t file_size = source.size();
  if (file_size < end_size) return fail(invalid("no end of central directory"));
  // Reads only the tail that can hold the end record: for a 1 MiB file that is the last 22 +
  // 65,535 = 65,557 bytes, and a 30 byte file is read whole.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, end_size + max_comment));
  const std::uint64_t tail_start = file_size - tail_size;
  auto tail = read_bytes(source, tail_start, tail_size);
  if (!tail) return fail(tail.error());

  std::optional<std::size_t> found;
  // Scans backwards from the last position where a 22 byte record fits, so the candidate nearest
  // the end is checked first; a match must also have its declared comment length fit inside the
  // tail.
  for (std::size_t at = tail_size - end_size + 1; at-- > 0;) {
    if (le32(*tail, at) == end_signature && at + end_size + le16(*tail, at + 20) <= tail_size) {
      found = at;
      break;
    }
  }
  if (!found) return fail(invalid("no end of central directory"));
  const std::size_t at = *found;
  const std::uint64_t end_offset = tail_start + at;
  // Offset 4 holds this disk's number and offset 6 the disk where the directory starts; the two
  // must match unless the first is the ZIP64 marker 0xFFFF.
  if (le16(*tail, at + 4) != le16(*tail, at + 6) && le16(*tail, at + 4) != 0xFFFF) {
    return fail(invalid("archives split over several disks are not supported"));
  }
  Directory directory{le16(*tail, at + 10), le32(*tail, at + 12), le32(*tail, at + 16), end_offset};

  // A ZIP64 locator right before the end record points at the wide record.
  if (end_offset >= zip64_locator_size) {
    auto locator = read_bytes(source, end_offset - zip64_locator_size, zip64_locator_size);
    if (!locator) return fail(locator.error());
    if (le32(*locator, 0) == zip64_locator_signature) {
      const std::uint64_t record_offset = le64(*locator, 8);
      // The wide record must lie wholly before the locator; checking by subtraction means a huge
      // offset cannot wrap around.
      if (record_offset > end_offset - zip64_locator_size ||
          end_offset - zip64_locator_size - record_offset < zip64_end_size) {
        return fail(invalid("ZIP64 end record lies outside the archive"));
      }
      auto record = read_bytes(source, record_offset, zip64_end_size);
      if (!record) return fail(record.error());
      if (le32(*record, 0) != zip64_end_signature) return fail(invalid("bad ZIP64 end record"));
      // The wide record replaces all three values, and the directory must then end at or before
      // the wide record itself.
      directory = {le64(*record, 32), le64(*record, 40), le64(*record, 48), record_offset};
    }
  }
  if (directory.offset > directory.end || directory.size > directory.end - directory.offset) {
    return fail(invalid("central directory lies outside the archive"));
  }
  return directory;
}

// Fields of 0xFFFF.. are taken from the ZIP64 extra field, in its fixed order.
Result<void> apply_zip64_extra(ZipEntry& entry, std::span<const std::uint8_t> extra, bool wide_usize,
                               bool wide_csize, bool wide_offset) {
  // Walks the extra field's blocks, each a 2 byte id, a 2 byte size and its data; a block whose
  // size runs past the field ends the walk.
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = le16(extra, at);
    const std::uint16_t size = le16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;
    if (id == 0x0001) {
      auto field = extra.subspan(at + 4, size);
      std::size_t pos = 0;
      auto take = [&](std::uint64_t& value) -> bool {
        if (pos + 8 > field.size()) return false;
        value = le64(field, pos);
        pos += 8;
        return true;
      };
      // Only the flagged values are present, in this order, so an entry whose offset alone is wide
      // carries a single 8 byte value, which goes to local_header_offset.
      if ((wide_usize && !take(entry.uncompressed_size)) || (wide_csize && !take(entry.compressed_size)) ||
          (wide_offset && !take(entry.local_header_offset))) {
        return fail(invalid(fmt::format("bad ZIP64 field in entry: {}", entry.name)));
      }
      return {};
    }
    at += 4 + size;
  }
  if (wide_usize || wide_csize || wide_offset) {
    return fail(invalid(fmt::format("missing ZIP64 field in entry: {}", entry.name)));
  }
  return {};
}

Result<std::vector<ZipEntry>> read_entries(const ZipSource& source, const Directory& directory,
                                           const ZipLimits& limits) {
  // These limit and count checks run before the directory is read or any memory is reserved for
  // it.
  if (directory.entry_count > limits.max_entries) {
    return fail(invalid(fmt::format("too many entries ({}, at most {})", directory.entry_count, limits.max_entries)));
  }
  if (directory.size > limits.max_central_directory_bytes) {
    return fail(invalid(fmt::format("central directory too large ({} bytes)", directory.size)));
  }
  // Each entry takes at least the 46 byte fixed part, so a 460 byte directory holds at most 10
  // entries; this ties the reserve below to the real data.
  if (directory.entry_count > directory.size / central_size) {
    return fail(invalid("entry count does not fit the central directory"));
  }
  auto bytes = read_bytes(source, directory.offset, static_cast<std::size_t>(directory.size));
  if (!bytes) return fail(bytes.error());
  std::span<const std::uint8_t> data(*bytes);

  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(directory.entry_count));
  std::uint64_t total = 0;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < directory.entry_count; ++i) {
    if (data.size() - at < central_size || le32(data, at) != central_signature) {
      return fail(invalid("bad central directory entry"));
    }
    const std::size_t name_size = le16(data, at + 28);
    const std::size_t extra_size = le16(data, at + 30);
    const std::size_t comment_size = le16(data, at + 32);
    if (data.size() - at - central_size < name_size + extra_size + comment_size) {
      return fail(invalid("bad central directory entry"));
    }
    ZipEntry entry;
    entry.version_made_by = le16(data, at + 4);
    entry.flags = le16(data, at + 8);
    entry.method = le16(data, at + 10);
    entry.dos_time = le16(data, at + 12);
    entry.dos_date = le16(data, at + 14);
    entry.crc32 = le32(data, at + 16);
    entry.compressed_size = le32(data, at + 20);
    entry.uncompressed_size = le32(data, at + 24);
    entry.external_attributes = le32(data, at + 38);
    entry.local_header_offset = le32(data, at + 42);
    std::string_view raw_name(reinterpret_cast<const char*>(data.data() + at + central_size), name_size);
    entry.name = (entry.flags & 0x0800) != 0 ? std::string(raw_name) : cp437_to_utf8(raw_name);
    auto extra = data.subspan(at + central_size + name_size, extra_size);
    // The extra field must supply each value whose 32-bit field is all ones.
    if (auto wide = apply_zip64_extra(entry, extra, entry.uncompressed_size == 0xFFFFFFFF,
                                      entry.compressed_size == 0xFFFFFFFF, entry.local_header_offset == 0xFFFFFFFF);
        !wide) {
      return fail(wide.error());
    }
    // Entry data must end at or before the start of the central directory; the local header's own
    // name and extra lengths are checked later, in open_entry.
    if (entry.local_header_offset > directory.offset ||
        entry.compressed_size > directory.offset - entry.local_header_offset) {
      return fail(invalid(fmt::format("entry data lies outside the archive: {}", entry.name)));
    }
    // Written in subtraction form, so `total` stays at or below max_total_bytes without the sum
    // overflowing.
    if (entry.uncompressed_size > limits.max_total_bytes - total) {
      return fail(invalid("entries expand beyond the allowed total size"));
    }
    total += entry.uncompressed_size;
    entries.push_back(std::move(entry));
    at += central_size + name_size + extra_size + comment_size;
  }
  return entries;
}

}  // namespace

// Runs only the end-record search, so no limit is checked and the directory itself is not read.
Result<std::uint64_t> declared_entry_count(const ZipSource& source) {
  auto directory = find_directory(source);
  if (!directory) return fail(directory.error());
  return directory->entry_count;
}

bool ZipEntry::is_symlink() const {
  constexpr std::uint16_t unix_host = 3;
  // The high byte of version_made_by names the host system, and the high 16 bits of the external
  // attributes carry that host's file mode.
  return (version_made_by >> 8) == unix_host && S_ISLNK(external_attributes >> 16);
}

std::optional<std::string> ZipEntry::enclosed_name() const { return archive::enclosed_name(name); }

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path, const ZipLimits& limits) {
  auto source = FileSource::open(path);
  if (!source) return fail(source.error());
  return open_source(std::move(*source), limits);
}

Result<ZipArchive> ZipArchive::open_memory(std::string bytes, const ZipLimits& limits) {
  return open_source(std::make_shared<MemorySource>(std::move(bytes)), limits);
}

Result<ZipArchive> ZipArchive::open_source(std::shared_ptr<const ZipSource> source, const ZipLimits& limits) {
  auto directory = find_directory(*source);
  if (!directory) return fail(directory.error());
  auto entries = read_entries(*source, *directory, limits);
  if (!entries) return fail(entries.error());
  // data_end_ is set to the directory's start offset, the bound that open_entry checks entry data
  // against.
  return ZipArchive(std::move(source), limits, std::move(*entries), directory->offset);
}

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  auto it = std::ranges::find(entries_, name, &ZipEntry::name);
  if (it == entries_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - entries_.begin());
}

Result<EntryReader> ZipArchive::open_entry(std::size_t index, EntryReadOptions options) const {
  if (index >= entries_.size()) return fail(AppError::message("entry not found"));
  const ZipEntry& entry = entries_[index];
  if (entry.is_encrypted()) return fail(AppError::message(fmt::format("entry is encrypted: {}", entry.name)));
  // Refuses by declared size before anything is read; the EntryReader then enforces the same limit
  // on the bytes actually produced.
  if (entry.uncompressed_size > limits_.max_entry_bytes) {
    return fail(AppError::message(fmt::format("entry exceeds the size limit: {}", entry.name)));
  }
  auto local = read_bytes(*source_, entry.local_header_offset, local_size);
  if (!local) return fail(local.error());
  if (le32(*local, 0) != local_signature) {
    return fail(invalid(fmt::format("bad local header of entry: {}", entry.name)));
  }
  // Data starts after the local header's own name and extra fields (lengths at offsets 26 and 28),
  // which may differ from the central directory's. Example: a header at 100 with lengths 8 and 4
  // puts the data at 142.
  const std::uint64_t data_start = entry.local_header_offset + local_size + le16(*local, 26) + le16(*local, 28);
  if (data_start > data_end_ || entry.compressed_size > data_end_ - data_start) {
    return fail(invalid(fmt::format("entry data lies outside the archive: {}", entry.name)));
  }
  // The input is heap-allocated, so the object handed to make_decoder keeps its address when the
  // pointer moves into the EntryReader.
  auto input = std::make_unique<CompressedInput>(source_, data_start, entry.compressed_size);
  auto decoder = make_decoder(entry.method, entry.flags, entry.uncompressed_size, *input, entry.name);
  if (!decoder) return fail(decoder.error());
  EntryInfo info{entry.name, entry.crc32, entry.uncompressed_size, limits_.max_entry_bytes};
  return EntryReader(std::move(info), std::move(input), std::move(*decoder), options);
}

Result<std::uint64_t> ZipArchive::stream_entry(std::size_t index, const ZipSink& sink,
                                               EntryReadOptions options) const {
  auto reader = open_entry(index, options);
  if (!reader) return fail(reader.error());
  // The loop stops on the first 0, which EntryReader returns only after its size and CRC-32 checks
  // pass; a failing sink ends the stream with its error.
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (true) {
    auto got = reader->read(buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return reader->bytes_read();
    if (auto taken = sink({reinterpret_cast<const char*>(buffer.data()), *got}); !taken) return fail(taken.error());
  }
}

Result<std::string> ZipArchive::read_entry(std::size_t index, std::uint64_t max_bytes) const {
  if (index < entries_.size() && entries_[index].uncompressed_size > max_bytes) {
    return fail(AppError::message(fmt::format("entry exceeds the size limit: {}", entries_[index].name)));
  }
  std::string out;
  // The declared size is only a hint: a lying entry must not reserve much.
  if (index < entries_.size()) {
    // 16u << 20 is 16 MiB, so an entry declaring 100 MiB starts with 16 MiB reserved and grows as
    // chunks arrive.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries_[index].uncompressed_size, 16u << 20)));
  }
  auto streamed = stream_entry(index, [&](std::string_view chunk) -> Result<void> {
    // out.size() never exceeds max_bytes here, so the subtraction cannot wrap, and this error
    // stops stream_entry. The index is valid because open_entry has already succeeded.
    if (chunk.size() > max_bytes - out.size()) {
      return fail(AppError::message(fmt::format("entry exceeds the size limit: {}", entries_[index].name)));
    }
    out.append(chunk);
    return {};
  });
  if (!streamed) return fail(streamed.error());
  return out;
}

Result<std::string> ZipArchive::read_prefix(std::size_t index, std::uint64_t max_bytes) const {
  auto reader = open_entry(index);
  if (!reader) return fail(reader.error());
  std::string out;
  // With max_bytes 0 the loop never runs and the entry is only opened; otherwise each read is at
  // most 64 KiB.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, 64 * 1024)));
  while (out.size() < max_bytes) {
    // The last read asks only for what is left: with max_bytes of 100 KiB, the reads ask for 64
    // and then 36 KiB.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), max_bytes - out.size()));
    auto got = reader->read({buffer.data(), want});
    if (!got) return fail(got.error());
    if (*got == 0) break;
    out.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return out;
}

}  // namespace qv::archive
