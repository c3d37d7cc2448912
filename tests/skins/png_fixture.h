#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::test {

// A valid RGBA PNG of that size, encoded by libspng; `seed` varies the pixels.
std::string encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0);

// One chunk: length, type, data and its CRC.
std::string png_chunk(std::string_view type, std::string_view data);

// A PNG whose header claims that size, followed by a tiny image stream that
// does not match it and the end chunk.
std::string png_claiming_size(std::uint32_t width, std::uint32_t height);

// The PNG with `chunk` inserted right after its header chunk.
std::string with_chunk_after_header(const std::string& png, const std::string& chunk);

// A compressed text chunk (zTXt) whose text inflates to `inflated_bytes` bytes.
std::string compressed_text_chunk(std::uint64_t inflated_bytes);

}  // namespace qv::test
