#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv {

// The largest skin file, picked, stored or fetched.
inline constexpr std::uint64_t kMaxSkinBytes = 2 * 1024 * 1024;

struct SkinSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The skin rules: a PNG of at most 2 MiB, 64x64, 64x32 or 128x128, whose
// image data decodes. The decoder's limits are set before it reads anything,
// and the size is checked before any pixel buffer exists.
std::expected<SkinSize, std::string> validate_skin_png(std::string_view bytes);

// "data:image/png;base64," and the bytes in standard base64.
std::string skin_data_url(std::string_view bytes);

}  // namespace qv
