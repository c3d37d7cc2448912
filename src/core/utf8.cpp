#include "core/utf8.h"

#include <fmt/format.h>

namespace qv {
namespace {

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool valid_continuation(unsigned char lead, std::size_t position, unsigned char byte) {
  if ((byte & 0xC0) != 0x80) return false;
  if (position != 1) return true;
  // Overlong forms, surrogates and code points above U+10FFFF.
  if (lead == 0xE0) return byte >= 0xA0;
  if (lead == 0xED) return byte <= 0x9F;
  if (lead == 0xF0) return byte >= 0x90;
  if (lead == 0xF4) return byte <= 0x8F;
  return true;
}

struct Sequence {
  std::size_t length = 0;  // bytes that belong to it (the valid start of a bad one)
  bool valid = false;
  bool truncated = false;  // cut off by the end of the input
};

Sequence scan(std::string_view bytes, std::size_t index) {
  const auto lead = static_cast<unsigned char>(bytes[index]);
  const std::size_t length = sequence_length(lead);
  if (length == 0) return {1, false, false};
  std::size_t good = 1;
  while (good < length) {
    if (index + good >= bytes.size()) return {good, false, true};
    if (!valid_continuation(lead, good, static_cast<unsigned char>(bytes[index + good]))) return {good, false, false};
    ++good;
  }
  return {good, true, false};
}

}  // namespace

std::optional<std::string> utf8_error_text(std::string_view bytes) {
  for (std::size_t index = 0; index < bytes.size();) {
    const Sequence sequence = scan(bytes, index);
    if (sequence.truncated) return fmt::format("incomplete utf-8 byte sequence from index {}", index);
    if (!sequence.valid) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", sequence.length, index);
    index += sequence.length;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t index = 0; index < bytes.size();) {
    const Sequence sequence = scan(bytes, index);
    if (!sequence.valid) return false;
    index += sequence.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t index = 0; index < bytes.size();) {
    const Sequence sequence = scan(bytes, index);
    if (sequence.valid) {
      text.append(bytes.substr(index, sequence.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    index += sequence.length;
  }
  return text;
}

}  // namespace qv
