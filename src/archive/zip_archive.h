#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_reader.h"
#include "archive/zip_entry.h"
#include "archive/zip_source.h"
#include "core/app_error.h"

namespace qv::archive {

// Bounds the caller sets for one archive; each is checked before anything is
// allocated from a value the archive claims.
struct ZipLimits {
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_central_directory_bytes = 64ull << 20;
  // Per entry: the declared size when an entry is opened, and the bytes it may produce.
  std::uint64_t max_entry_bytes = 1ull << 30;
  // Sum of the declared sizes of all entries.
  std::uint64_t max_total_bytes = 8ull << 30;
};

// The entry count the archive's end record declares, read without loading the
// central directory, so a caller can refuse an archive by its count first.
Result<std::uint64_t> declared_entry_count(const ZipSource& source);

// Receives an entry's bytes as they are decompressed.
using ZipSink = std::function<Result<void>(std::string_view chunk)>;

class ZipArchive {
 public:
  static Result<ZipArchive> open_file(const std::filesystem::path& path, const ZipLimits& limits);
  static Result<ZipArchive> open_memory(std::string bytes, const ZipLimits& limits);
  static Result<ZipArchive> open_source(std::shared_ptr<const ZipSource> source, const ZipLimits& limits);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Index of the first entry whose name is exactly `name`.
  std::optional<std::size_t> find(std::string_view name) const;

  Result<EntryReader> open_entry(std::size_t index, EntryReadOptions options = {}) const;
  // The whole entry; fails when it declares or produces more than `max_bytes`.
  Result<std::string> read_entry(std::size_t index, std::uint64_t max_bytes) const;
  // At most the first `max_bytes` bytes; the checks of the entry's end run
  // only when the entry ends within them.
  Result<std::string> read_prefix(std::size_t index, std::uint64_t max_bytes) const;
  // Streams the entry into `sink`; answers the number of bytes produced.
  Result<std::uint64_t> stream_entry(std::size_t index, const ZipSink& sink, EntryReadOptions options = {}) const;

 private:
  ZipArchive(std::shared_ptr<const ZipSource> source, ZipLimits limits, std::vector<ZipEntry> entries,
             std::uint64_t data_end)
      : source_(std::move(source)), limits_(limits), entries_(std::move(entries)), data_end_(data_end) {}

  std::shared_ptr<const ZipSource> source_;
  ZipLimits limits_;
  std::vector<ZipEntry> entries_;
  // Entry data lies before this offset (the start of the central directory).
  std::uint64_t data_end_ = 0;
};

}  // namespace qv::archive
