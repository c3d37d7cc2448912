/*
 * Reads an entry's content through a Decoder, which pulls compressed bytes from a CompressedInput
 * that refills a 64 KiB buffer from the ZipSource one block at a time. EntryReader::read counts
 * the bytes produced and folds them into a running CRC-32. It fails as soon as the count passes
 * the size limit or, when that check is on, the declared size. The declared size and CRC-32 are
 * compared only once the decoder reports its end, and only then does read begin returning 0.
 */
#include "archive/entry_reader.h"

#include <zlib.h>

#include <algorithm>
#include <fmt/format.h>

namespace qv::archive {
namespace {
constexpr std::size_t input_block = 64 * 1024;
}

CompressedInput::CompressedInput(std::shared_ptr<const ZipSource> source, std::uint64_t offset,
                                 std::uint64_t length)
    : source_(std::move(source)),
      offset_(offset),
      remaining_(length),
      buffer_(std::make_unique<std::uint8_t[]>(input_block)) {}

Result<std::span<const std::uint8_t>> CompressedInput::available() {
  // Refills only after every buffered byte has been consumed; at the end (remaining_ 0) the
  // returned span is empty. Example: a 150 KiB entry is read as blocks of 64, 64 and 22 KiB.
  if (position_ == filled_ && remaining_ > 0) {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input_block));
    if (auto read = source_->read_at(offset_, {buffer_.get(), count}); !read) return fail(read.error());
    offset_ += count;
    remaining_ -= count;
    position_ = 0;
    filled_ = count;
  }
  return std::span<const std::uint8_t>(buffer_.get() + position_, filled_ - position_);
}

EntryReader::EntryReader(EntryInfo info, std::unique_ptr<CompressedInput> input, std::unique_ptr<Decoder> decoder,
                         EntryReadOptions options)
    : info_(std::move(info)), input_(std::move(input)), decoder_(std::move(decoder)), options_(options) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<std::size_t> EntryReader::read(std::span<std::uint8_t> out) {
  if (finished_ || out.empty()) return 0;
  // Never ask for more than one byte past what the entry may produce, so a
  // lying entry is caught before it fills a caller's buffer.
  std::uint64_t allowed = options_.check_declared_size ? std::min(info_.declared_size, info_.max_bytes) : info_.max_bytes;
  // Example: allowed 1000 and produced 990 give room 11, so decoding one byte past the limit
  // exposes the overflow; once produced passes allowed, room stays at 1.
  std::uint64_t room = allowed - std::min(allowed, produced_) + 1;
  if (out.size() > room) out = out.first(static_cast<std::size_t>(room));

  auto got = decoder_->decode(out);
  if (!got) return got;
  if (*got > 0) {
    produced_ += *got;
    crc_ = static_cast<std::uint32_t>(::crc32_z(crc_, out.data(), *got));
    if (produced_ > info_.max_bytes) {
      return fail(AppError::message(fmt::format("entry exceeds the size limit: {}", info_.name)));
    }
    if (options_.check_declared_size && produced_ > info_.declared_size) {
      return fail(AppError::message(fmt::format("entry is larger than its declared size: {}", info_.name)));
    }
    return got;
  }
  if (options_.check_declared_size && produced_ != info_.declared_size) {
    return fail(AppError::message(fmt::format("entry is smaller than its declared size: {}", info_.name)));
  }
  if (crc_ != info_.crc32) return fail(AppError::message(fmt::format("CRC-32 mismatch in entry: {}", info_.name)));
  finished_ = true;
  return 0;
}

}  // namespace qv::archive
