/*
 * Builds PNG byte strings for the skin tests: real images encoded by libspng, and hand-assembled
 * chunks, with zlib CRCs and deflate streams, for headers that misstate their size or carry
 * oversized text. Each chunk is written as length, type, data and CRC, with big-endian integers.
 * The hand-made pieces are spliced in right after the header chunk of an encoded image.
 */
#include "png_fixture.h"

#include <spng.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace qv::test {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// Byte offset where the header chunk ends: 8 signature + 4 length + 4 type + 13 header data + 4
// CRC = 33.
constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;

// Appends the value big-endian, most significant byte first.
void put_u32(std::string& out, std::uint32_t value) {
  out += char(value >> 24);
  out += char(value >> 16 & 0xFF);
  out += char(value >> 8 & 0xFF);
  out += char(value & 0xFF);
}

// Deflates `size` zero bytes in input pieces of 1 MiB, so a 100 MiB text never exists
// uncompressed. The last piece is fed with Z_FINISH, and the inner loop keeps draining while
// deflate fills the whole 64 KiB output buffer.
std::string deflate_zeros(std::uint64_t size) {
  z_stream stream{};
  deflateInit(&stream, Z_BEST_SPEED);
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::string out;
  std::vector<unsigned char> buffer(1 << 16);
  std::uint64_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const auto chunk = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
    stream.next_in = zeros.data();
    stream.avail_in = chunk;
    left -= chunk;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &header);
  // Four bytes per pixel; i*7+seed wraps modulo 256, so seed 1 starts 1, 8, 15 and seed 2 gives
  // other bytes.
  std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 + seed);
  if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
    throw std::runtime_error("PNG encoding failed");
  std::size_t size = 0;
  int error = 0;
  void* data = spng_get_png_buffer(ctx.get(), &size, &error);
  if (data == nullptr) throw std::runtime_error("PNG encoding gave no buffer");
  std::string png(static_cast<char*>(data), size);
  // libspng hands over a buffer allocated with malloc, which the caller must free.
  std::free(data);
  return png;
}

std::string png_chunk(std::string_view type, std::string_view data) {
  std::string chunk;
  put_u32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += type;
  chunk += data;
  // The CRC covers the type and the data, skipping the 4-byte length.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
  put_u32(chunk, static_cast<std::uint32_t>(crc));
  return chunk;
}

std::string png_claiming_size(std::uint32_t width, std::uint32_t height) {
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  const std::string tiny = deflate_zeros(16);
  return std::string(kSignature) + png_chunk("IHDR", header) + png_chunk("IDAT", tiny) + png_chunk("IEND", "");
}

std::string with_chunk_after_header(const std::string& png, const std::string& chunk) {
  return png.substr(0, kHeaderEnd) + chunk + png.substr(kHeaderEnd);
}

std::string compressed_text_chunk(std::uint64_t inflated_bytes) {
  // The keyword Comment, its null separator and compression method 0 take 9 bytes before the
  // deflate stream.
  return png_chunk("zTXt", std::string("Comment\0\0", 9) + deflate_zeros(inflated_bytes));
}

}  // namespace qv::test
