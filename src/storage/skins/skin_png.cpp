#include "storage/skins/skin_png.h"

#include <fmt/format.h>
#include <spng.h>

#include <memory>
#include <vector>

#include "core/base64.h"

namespace qv {
namespace {

constexpr std::size_t kMinPngBytes = 45;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// Everything the decoder may hold for the chunks it keeps.
constexpr std::size_t kDecoderMemoryLimit = 64 * 1024 * 1024;
// The decoder keeps a few rows of at most 8 bytes a pixel; wider rows could
// not fit the memory limit. The size rule below is far stricter still.
constexpr std::uint32_t kMaxDimension = kDecoderMemoryLimit / (3 * 8);
// 128 x 128 RGBA at 8 bits, with room to spare.
constexpr std::size_t kMaxDecodedBytes = 128 * 1024;

struct FreeContext {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

bool is_skin_size(std::uint32_t width, std::uint32_t height) {
  return (width == 64 && height == 64) || (width == 64 && height == 32) || (width == 128 && height == 128);
}

std::string decoder_text(int code) { return spng_strerror(code); }

}  // namespace

std::expected<SkinSize, std::string> validate_skin_png(std::string_view bytes) {
  if (bytes.size() < kMinPngBytes) return std::unexpected(std::string("Файл слишком мал для изображения PNG"));
  if (bytes.size() > kMaxSkinBytes) return std::unexpected(std::string("Файл скина слишком большой (максимум 2 МБ)"));
  if (!bytes.starts_with(kPngSignature))
    return std::unexpected(std::string("Выбранный файл не является валидным изображением PNG"));

  std::unique_ptr<spng_ctx, FreeContext> ctx(spng_ctx_new(0));
  if (!ctx) return std::unexpected(fmt::format("Invalid PNG: {}", decoder_text(SPNG_EMEM)));
  auto invalid = [](int code) { return std::unexpected(fmt::format("Invalid PNG: {}", decoder_text(code))); };
  // Limits first: nothing of the file is read before they hold.
  if (int code = spng_set_image_limits(ctx.get(), kMaxDimension, kMaxDimension)) return invalid(code);
  if (int code = spng_set_chunk_limits(ctx.get(), kMaxSkinBytes, kDecoderMemoryLimit)) return invalid(code);
  if (int code = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return invalid(code);
  if (int code = spng_decode_chunks(ctx.get())) return invalid(code);
  spng_ihdr header{};
  if (int code = spng_get_ihdr(ctx.get(), &header)) return invalid(code);

  if (!is_skin_size(header.width, header.height))
    return std::unexpected(
        fmt::format("Неверный размер скина ({}x{}). Скин Minecraft должен быть 64x64 или 64x32 пикселей.", header.width,
                    header.height));

  std::size_t decoded_size = 0;
  if (int code = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decoded_size)) return invalid(code);
  if (decoded_size > kMaxDecodedBytes) return std::unexpected(std::string("PNG decoded output is too large"));
  std::vector<unsigned char> pixels(decoded_size, 0);
  if (int code = spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, 0))
    return std::unexpected(fmt::format("Invalid PNG image data: {}", decoder_text(code)));
  return SkinSize{header.width, header.height};
}

std::string skin_data_url(std::string_view bytes) { return "data:image/png;base64," + base64_encode(bytes); }

}  // namespace qv
