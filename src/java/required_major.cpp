/*
 * Maps a game version id to the Java feature version it needs by trying three readings in turn:
 * weekly snapshot ids, numbered 1.x releases, and plain prefix matching as the fallback. Each
 * reading returns nothing when the text does not fit it, so the next one gets its turn, and
 * anything no reading recognises ends at 8.
 */
#include "java/required_major.h"

#include <charconv>
#include <optional>

#include "core/unicode_text.h"

namespace qv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole piece of decimal digits that fits 32 bits.
std::optional<std::uint32_t> decimal(std::string_view piece) {
  // Checking every character first also refuses signs, spaces and empty pieces; from_chars then
  // refuses values past 32 bits.
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Weekly snapshots such as 24w14a: the two-digit year decides.
std::optional<std::uint32_t> snapshot_major(std::string_view text) {
  if (text.size() < 5 || !is_digit(text[0]) || !is_digit(text[1]) || text[2] != 'w') return std::nullopt;
  // "24w14a" gives year 24 and so 21, "21w03a" gives 17, and "18w01a" gives 8.
  const int year = (text[0] - '0') * 10 + (text[1] - '0');
  if (year >= 24) return 21;
  if (year >= 21) return 17;
  return 8;
}

std::optional<std::uint32_t> release_major(std::string_view text) {
  if (!text.starts_with("1.")) return std::nullopt;
  std::string_view rest = text.substr(2);
  const auto dot = rest.find('.');
  const auto minor = decimal(rest.substr(0, dot));
  if (!minor) return std::nullopt;
  if (*minor >= 21) return 21;
  // 1.20 splits on its patch: "1.20.4" gives 17, "1.20.5" gives 21, and bare "1.20" gives 17.
  if (*minor == 20) {
    if (dot == std::string_view::npos) return 17;
    rest.remove_prefix(dot + 1);
    const auto patch = decimal(rest.substr(0, rest.find('.')));
    if (!patch) return std::nullopt;
    return *patch >= 5 ? 21 : 17;
  }
  if (*minor >= 17) return 17;
  return 8;
}

std::uint32_t prefix_major(std::string_view text) {
  // "1.20-pre1" fails release_major because "20-pre1" is not all digits, and lands here as 17.
  if (text.starts_with("1.20.5") || text.starts_with("1.20.6") || text.starts_with("1.21")) return 21;
  for (std::string_view prefix : {"1.17", "1.18", "1.19", "1.20"}) {
    if (text.starts_with(prefix)) return 17;
  }
  return 8;
}

}  // namespace

std::uint32_t required_java_major(std::string_view version_id) {
  const std::string_view text = trim_unicode_white_space(version_id);
  if (text.size() < 2) return 8;
  if (text.starts_with("26.")) return 25;
  if (const auto major = snapshot_major(text)) return *major;
  if (const auto major = release_major(text)) return *major;
  return prefix_major(text);
}

}  // namespace qv
