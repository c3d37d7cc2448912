/*
 * Checks user-supplied names before they become folder names or go into URLs and maven paths.
 * validate_version_id applies its rules in a fixed order so the message names the first rule
 * broken, and only when all pass does it wrap the text in a VersionId through SafeName::parse.
 * validate_minecraft_version is a narrower allow-list whose every failure is the same Download
 * error naming the label.
 */
#include "version/validate.h"

#include <fmt/format.h>

#include "core/unicode_text.h"

namespace qv {
namespace {

// Bytes of the UTF-8 character that starts at `at`; a malformed byte counts alone.
std::size_t char_size_at(std::string_view text, std::size_t at) {
  // Only used to quote an offending character whole in the error message rather than as a lone
  // byte.
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (at + size > text.size()) return 1;
  for (std::size_t i = 1; i < size; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return size;
}

bool is_ascii_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::expected<VersionId, std::string> validate_version_id(std::string_view id) {
  const std::string_view trimmed = trim_unicode_white_space(id);
  if (trimmed.empty()) return std::unexpected("Version ID cannot be empty");
  // A trimmed length that differs means white space at an edge; that, and "." alone, are reported
  // as unsafe components rather than as bad characters.
  if (trimmed.size() != id.size() || id == ".") return std::unexpected("Version ID contains an unsafe path component");
  // The 64 is counted in bytes, and here the id and its trimmed form are the same length.
  if (id.size() > 64) return std::unexpected("Version ID is too long");
  // ".." anywhere is refused, not only as a whole component, so "1.20..1" fails here.
  if (id.find("..") != std::string_view::npos || id.find_first_of("/\\:") != std::string_view::npos) {
    return std::unexpected("Version ID contains invalid path characters");
  }
  for (std::size_t at = 0; at < id.size();) {
    const char c = id[at];
    // A space can only be inner here, because edges with white space were refused above.
    if (is_ascii_alphanumeric(c) || c == ' ' || c == '-' || c == '.' || c == '_') {
      ++at;
      continue;
    }
    // Quotes the whole character, so "1.20é" reports the two-byte é.
    return std::unexpected(fmt::format("Version ID contains invalid character: '{}'", id.substr(at, char_size_at(id, at))));
  }
  // What passed the rules above is one plain name of at most 64 bytes.
  return VersionId(*SafeName::parse(id));
}

Result<void> validate_minecraft_version(std::string_view text, std::string_view label, std::size_t max_bytes) {
  auto invalid = [&] { return fail(AppError::download(fmt::format("Invalid {}", label))); };
  if (text.empty() || text.size() > max_bytes) return invalid();
  if (trim_unicode_white_space(text).size() != text.size()) return invalid();
  for (const char c : text) {
    if (!(is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.' || c == '_')) return invalid();
  }
  // Letters or digits must open and close the text, so "-1.20" and "1.20." fail; the next check
  // also refuses "1..2".
  if (!is_ascii_alphanumeric(text.front()) || !is_ascii_alphanumeric(text.back())) return invalid();
  if (text.find("..") != std::string_view::npos) return invalid();
  return {};
}

}  // namespace qv
