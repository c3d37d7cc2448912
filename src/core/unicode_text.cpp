/*
 * Finds, trims and splits on Unicode White_Space in UTF-8 text, and tests for ASCII digits and
 * control characters. Forward scans decode one code point at a time with `decode_at`, and the
 * trailing trim steps backwards with `white_space_before`. A malformed byte counts as a one-byte
 * non-space, so it stops trimming and stays inside pieces.
 */
#include "core/unicode_text.h"

#include <algorithm>

#include <cstddef>

namespace qv {
namespace {

// The code point starting at `start`, and its length in bytes. Malformed
// input yields a code point that is not white space.
char32_t decode_at(std::string_view text, std::size_t start, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(start);
  // Length comes from the lead-byte pattern: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4;
  // continuation bytes and F8 to FF give 0.
  std::size_t count = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (count == 0 || start + count > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  // `0x7F >> count` keeps 5, 4 or 3 payload bits for counts 2, 3 and 4.
  char32_t value = count == 1 ? lead : lead & (0x7F >> count);
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(start + i) & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(start + i) & 0x3F);
  }
  length = count;
  return value;
}

// Length of the white-space code point that ends at `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  // Steps back at most four bytes, stopping at the first byte that is not a continuation byte, to
  // find the lead of the last code point.
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  std::size_t length = 0;
  char32_t code_point = decode_at(text, start, length);
  // The sequence must end exactly at `end`; for "a" followed by E3 80 80 (U+3000) it returns 3,
  // while a stray continuation byte gives 0 and ends the trim.
  return start + length == end && is_unicode_white_space(code_point) ? length : 0;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_unicode_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  // `end > begin` keeps the backward scan from crossing the leading trim; text of only spaces
  // yields an empty view.
  while (end > begin) {
    std::size_t length = white_space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool is_ascii_digits(std::string_view text) {
  // Empty text is not digits.
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool contains_unicode_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    if (is_unicode_white_space(decode_at(text, at, length))) return true;
    at += length;
  }
  return false;
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    if (is_unicode_white_space(decode_at(text, at, length))) {
      // Pushing only when `at > piece_start` drops empty pieces, so " a  b " gives "a" and "b".
      if (at > piece_start) pieces.push_back(text.substr(piece_start, at - piece_start));
      piece_start = at + length;
    }
    at += length;
  }
  if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

bool contains_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace qv
