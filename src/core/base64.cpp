/*
 * Encodes and strictly decodes standard padded base64. A table built at compile time maps each
 * byte to its 6-bit value, or to -1 outside the alphabet, so decoding checks and converts a symbol
 * in one lookup. Encoding packs three bytes into a 24-bit group and emits four symbols. Decoding
 * reverses this and refuses wrong lengths, unknown symbols and set spare bits.
 */
#include "core/base64.h"

#include <fmt/format.h>

#include <array>

namespace qv {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> make_values() {
  std::array<int, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = int(i);
  return values;
}
constexpr std::array<int, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  // Reserves four symbols per started group of three bytes; for example, 5 bytes reserve (5+2)/3*4
  // = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                           unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           unsigned(static_cast<unsigned char>(bytes[i + 2]));
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += kAlphabet[group >> 6 & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A short final group: one byte fills the top 8 bits and two fill the top 16. For example, 'M'
    // (0x4D) gives group 0x4D0000, symbols 19 and 16 ('T', 'Q'), then "==".
    unsigned group = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(fmt::format("Invalid input length {}", text.size()));
  std::size_t padding = 0;
  // A non-empty text here has at least four characters, so text[size-2] exists. An '=' anywhere
  // before the padding is not in the alphabet and fails the symbol check. Empty text decodes to an
  // empty string.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t symbols = text.size() - padding;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  unsigned group = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    const int value = kValues[static_cast<unsigned char>(text[i])];
    if (value == kNotInAlphabet)
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}", int(static_cast<unsigned char>(text[i])), i));
    // Each symbol adds 6 bits; after four symbols, the 24-bit group yields three bytes and starts
    // again.
    group = group << 6 | unsigned(value);
    if (i % 4 == 3) {
      bytes += char(group >> 16 & 0xFF);
      bytes += char(group >> 8 & 0xFF);
      bytes += char(group & 0xFF);
      group = 0;
    }
  }
  // The last group: two symbols carry one byte, three carry two; their spare bits must be zero.
  if (padding == 2) {
    // For example, "TQ==" gives 19 and 16, so the group is 0x4D0. Its low 4 bits are zero, so the
    // byte is 0x4D. "TR==" would leave 1 there and be refused.
    if ((group & 0xF) != 0)
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}",
                                         int(static_cast<unsigned char>(text[symbols - 1])), symbols - 1));
    bytes += char(group >> 4 & 0xFF);
  } else if (padding == 1) {
    if ((group & 0x3) != 0)
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}",
                                         int(static_cast<unsigned char>(text[symbols - 1])), symbols - 1));
    bytes += char(group >> 10 & 0xFF);
    bytes += char(group >> 2 & 0xFF);
  }
  return bytes;
}

}  // namespace qv
