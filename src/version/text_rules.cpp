/*
 * Byte-level UTF-8 helpers: trimming Unicode White_Space from both ends, lowering ASCII letters,
 * and turning arbitrary bytes into valid UTF-8 with U+FFFD in place of bad bytes. sequence_size
 * reads the length a lead byte announces, and decode builds the code point from that many bytes,
 * returning 0xFFFFFFFF when a byte is malformed; trimming and lossy_utf8 are both built on this
 * pair.
 */
#include "version/text_rules.h"

#include <cstddef>

namespace qv {
namespace {

// The 0xFFFFFFFF no-character value matches none of these ranges, so malformed bytes never count
// as white space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of a well-formed sequence of `size` bytes, or none (U+FFFFFFFF).
char32_t decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead < 0x80 ? lead : 0xFFFFFFFF;
  // The lead keeps its low bits, fewer as the sequence grows. For lead 0xC3 in a 2-byte sequence,
  // 0x7F >> 2 = 0x1F leaves 0x03; continuation 0xA9 then gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t code = lead & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0xFFFFFFFF;
    code = (code << 6) | (next & 0x3F);
  }
  return code;
}

std::size_t sequence_size(unsigned char lead) {
  // A stray continuation byte or an invalid lead counts as 1, and decode rejects it because a
  // 1-byte sequence must be below 0x80.
  return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t size = sequence_size(static_cast<unsigned char>(text[0]));
    // A character cut off by the end of the text stops the front trim, just like one that is not
    // white space.
    if (size > text.size() || !is_white_space(decode(text.substr(0, size)))) break;
    text.remove_prefix(size);
  }
  while (!text.empty()) {
    // Steps back over at most three continuation bytes to find the lead byte of the last
    // character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::string_view last = text.substr(start);
    // When the lead byte announces a length other than the bytes found, the tail is malformed and
    // trimming stops.
    if (sequence_size(static_cast<unsigned char>(last[0])) != last.size() || !is_white_space(decode(last))) break;
    text.remove_suffix(last.size());
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size = sequence_size(static_cast<unsigned char>(bytes[at]));
    // A sequence that runs past the end of the input is treated as invalid.
    const char32_t code = at + size <= bytes.size() ? decode(bytes.substr(at, size)) : 0xFFFFFFFF;
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    const bool valid = code != 0xFFFFFFFF && !(size == 2 && code < 0x80) && !(size == 3 && code < 0x800) &&
                       !(size == 4 && (code < 0x10000 || code > 0x10FFFF)) && !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      text.append(bytes.substr(at, size));
      at += size;
    } else {
      text += "\xEF\xBF\xBD";
      // Only one byte is replaced before the next is examined afresh, so a trailing "\xE2\x82"
      // becomes two U+FFFD: E2 is cut off by the end, and 82 is a lone continuation byte.
      ++at;
    }
  }
  return text;
}

}  // namespace qv
