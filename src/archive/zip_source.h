/*
 * Declares the random-access byte sources an archive is read from: a FileSource wrapping a
 * descriptor whose size is taken once, when it is opened, and a MemorySource that owns the archive
 * as a string.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/app_error.h"
#include "fs/unique_fd.h"

namespace qv::archive {

// Random access to the bytes of an archive.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; the range lies inside size().
  virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class FileSource final : public ZipSource {
 public:
  static Result<std::shared_ptr<FileSource>> open(const std::filesystem::path& path);
  explicit FileSource(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  UniqueFd fd_;
  // Fixed when the file is opened, so later growth or shrinking of the file is not reflected here.
  std::uint64_t size_;
};

class MemorySource final : public ZipSource {
 public:
  // Takes the string by value and keeps it, so the source does not depend on the caller's string.
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::string bytes_;
};

}  // namespace qv::archive
