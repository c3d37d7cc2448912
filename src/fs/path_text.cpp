/*
 * Wraps text holding no control character, NUL included, so that it can later be passed as a C
 * string.
 */
#include "fs/path_text.h"

#include "core/unicode_text.h"

namespace qv {

std::optional<PathText> PathText::parse(std::string_view text) {
  if (contains_control_character(text)) return std::nullopt;
  return PathText(std::string(text));
}

}  // namespace qv
