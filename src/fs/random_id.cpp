/*
 * Builds random identifiers from 16 bytes of getrandom output, marked as version 4 and written as
 * lower-case hex.
 */
#include "fs/random_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace qv {

std::string random_hex_id() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's random source does not fail once booted
    }
    filled += static_cast<std::size_t>(got);
  }
  // Sets the high nibble of byte 6 to 4 for the version, and the top two bits of byte 8 to 10 for
  // the variant.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (auto byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
  return out;
}

std::string random_uuid() {
  std::string text = random_hex_id();
  // Inserting from the back keeps the earlier positions valid, giving groups of 8, 4, 4, 4 and 12
  // digits.
  for (std::size_t at : {20, 16, 12, 8}) text.insert(at, 1, '-');
  return text;
}

}  // namespace qv
