/*
 * Checks whether text is a UUID in plain, hyphenated, braced or `urn:uuid:` form, with hex digits
 * in either case.
 */
#include "core/uuid_text.h"

#include <cstddef>

namespace qv {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_hex(std::string_view text) {
  for (char c : text)
    if (!is_hex_digit(c)) return false;
  return true;
}

bool is_hyphenated(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Hyphens at 8, 13, 18 and 23 give the 8-4-4-4-12 groups.
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  if (text.size() == 32) return all_hex(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return is_hyphenated(text.substr(1, 36));
  // The prefix match is case-sensitive, and the rest must be exactly the 36-character hyphenated
  // form.
  if (text.starts_with("urn:uuid:")) return is_hyphenated(text.substr(9));
  return is_hyphenated(text);
}

}  // namespace qv
