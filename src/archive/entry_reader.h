#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archive/zip_source.h"
#include "core/app_error.h"

namespace qv::archive {

struct EntryReadOptions {
  // Off: a caller that compares the produced size with the declared one itself
  // gets the bytes; the CRC-32 is checked either way.
  bool check_declared_size = true;
};

// The compressed bytes of one entry, read from the source in blocks.
class CompressedInput {
 public:
  CompressedInput(std::shared_ptr<const ZipSource> source, std::uint64_t offset, std::uint64_t length);
  // Buffered bytes not yet consumed, refilled when empty; empty at the end.
  Result<std::span<const std::uint8_t>> available();
  void consume(std::size_t count) { position_ += count; }

 private:
  std::shared_ptr<const ZipSource> source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

// Turns an entry's compressed bytes into its content.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Up to out.size() bytes; 0 once the compressed stream has ended.
  virtual Result<std::size_t> decode(std::span<std::uint8_t> out) = 0;
};

struct EntryInfo {
  std::string name;
  std::uint32_t crc32 = 0;
  std::uint64_t declared_size = 0;
  std::uint64_t max_bytes = 0;
};

// Reads one entry's content in pieces, checking its size and CRC-32 as it ends.
class EntryReader {
 public:
  EntryReader(EntryInfo info, std::unique_ptr<CompressedInput> input, std::unique_ptr<Decoder> decoder,
              EntryReadOptions options);
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Up to out.size() bytes; 0 at the end of the entry, after its checks passed.
  Result<std::size_t> read(std::span<std::uint8_t> out);
  std::uint64_t bytes_read() const { return produced_; }

 private:
  EntryInfo info_;
  std::unique_ptr<CompressedInput> input_;
  std::unique_ptr<Decoder> decoder_;
  EntryReadOptions options_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool finished_ = false;
};

}  // namespace qv::archive
