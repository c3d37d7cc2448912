/*
 * Reads and appends the little-endian 16-, 32- and 64-bit fields of ZIP records. Each wider form
 * is built from two narrower halves, low half first. So le32 over bytes 78 56 34 12 gives
 * 0x12345678, and put32 of that value appends the same four bytes. Callers must ensure that `at`
 * plus the field width lies inside the span.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qv::archive {

// Little-endian fields as ZIP stores them.
inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Each byte is promoted to int before the shift, so the high byte is not lost.
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}
inline std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint64_t>(le32(bytes, at)) | static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32;
}

inline void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}
inline void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}
inline void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace qv::archive
