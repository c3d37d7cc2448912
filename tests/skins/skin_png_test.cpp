/*
 * Checks validate_skin_png against a table of encoded and hand-built PNGs, comparing the start of
 * each answer with the expected size or refusal. It also checks that skin_data_url wraps raw bytes
 * as a PNG data URL.
 */
#include "storage/skins/skin_png.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_fixture.h"

namespace qv {
namespace {

const std::string kSizeRefusal = "Скин Minecraft должен быть 64x64 или 64x32 пикселей.";

// A valid 64x64 skin grown to exactly `size` bytes by a text chunk.
std::string skin_of_size(std::size_t size) {
  const std::string png = test::encode_png(64, 64);
  // The tEXt chunk adds 12 bytes of length, type and CRC plus the 8-byte keyword with its null, so
  // the filler is size minus both; asking for 2,097,152 gives a file of exactly that many bytes.
  const std::size_t overhead = png.size() + 12 + 8;  // chunk frame and keyword
  return test::with_chunk_after_header(
      png, test::png_chunk("tEXt", std::string("Comment\0", 8) + std::string(size - overhead, 'a')));
}

struct PngCase {
  std::string name;
  std::string bytes;
  std::string expected;  // "WxH" when accepted, else the start of the refusal
};

TEST(SkinPng, AcceptsTheThreeSkinSizesAndRefusesEverythingElse) {
  const std::string skin = test::encode_png(64, 64);
  // The size rule accepts 2,097,152 bytes and refuses 2,097,153. 44 bytes is too small, while 45
  // bytes reaches the signature check. Bytes 29 to 32 (8 + 4 + 4 + 13 = 29) hold the header
  // chunk's CRC, so overwriting them breaks only the checksum.
  const std::vector<PngCase> cases = {
      {"64x64", skin, "64x64"},
      {"64x32", test::encode_png(64, 32), "64x32"},
      {"128x128", test::encode_png(128, 128), "128x128"},
      {"exactly 2 MiB", skin_of_size(2'097'152), "64x64"},
      {"32x32", test::encode_png(32, 32), "Неверный размер скина (32x32). " + kSizeRefusal},
      {"64x128", test::encode_png(64, 128), "Неверный размер скина (64x128). " + kSizeRefusal},
      {"128x64", test::encode_png(128, 64), "Неверный размер скина (128x64). " + kSizeRefusal},
      {"100x100", test::encode_png(100, 100), "Неверный размер скина (100x100). " + kSizeRefusal},
      // Refused on the header alone: nothing the size of the claimed image is ever allocated.
      {"header claiming 100000x100000", test::png_claiming_size(100000, 100000),
       "Неверный размер скина (100000x100000). " + kSizeRefusal},
      {"44 bytes", skin.substr(0, 44), "Файл слишком мал для изображения PNG"},
      {"45 bytes without the signature", std::string(45, 'x'), "Выбранный файл не является валидным изображением PNG"},
      {"a JPEG", "\xFF\xD8\xFF\xE0" + std::string(100, '\0'), "Выбранный файл не является валидным изображением PNG"},
      {"one byte over 2 MiB", skin_of_size(2'097'153), "Файл скина слишком большой (максимум 2 МБ)"},
      {"truncated image data", skin.substr(0, skin.size() - 30), "Invalid PNG image data: "},
      {"cut right after the header", skin.substr(0, 50), "Invalid PNG image data: "},
      {"broken header checksum", skin.substr(0, 29) + "\xDE\xAD\xBE\xEF" + skin.substr(33), "Invalid PNG: "},
      // A compressed text chunk that would inflate to 100 MiB stops at the decoder's chunk limit.
      {"huge compressed text chunk", test::with_chunk_after_header(skin, test::compressed_text_chunk(100u << 20)),
       "Invalid PNG: "},
      {"text chunk claiming 2 GiB", test::with_chunk_after_header(skin, std::string("\x7F\xFF\xFF\xF0tEXtComment", 15)),
       "Invalid PNG: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = validate_skin_png(c.bytes);
    // Accepted sizes are written as WxH, so both kinds of answer compare as string prefixes.
    const std::string answer = size ? std::to_string(size->width) + "x" + std::to_string(size->height) : size.error();
    EXPECT_TRUE(answer.starts_with(c.expected)) << answer;
  }
}

TEST(SkinPng, DataUrlIsStandardBase64OfTheBytes) {
  // The output uses the standard alphabet with + and / and = padding, not the URL-safe one.
  EXPECT_EQ(skin_data_url(std::string("\x89PNG\xff\xfe", 6)), "data:image/png;base64,iVBOR//+");
  EXPECT_EQ(skin_data_url("ab"), "data:image/png;base64,YWI=");
}

}  // namespace
}  // namespace qv
