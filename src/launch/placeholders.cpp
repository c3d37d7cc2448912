#include "launch/placeholders.h"

namespace qv {

std::string substitute_placeholders(std::string_view text, std::span<const Placeholder> table) {
  std::string result(text);
  // Every placeholder starts with "${"; most arguments hold none.
  if (result.find("${") == std::string::npos) return result;
  for (const auto& [name, value] : table) {
    for (auto at = result.find(name); at != std::string::npos; at = result.find(name, at + value.size())) {
      result.replace(at, name.size(), value);
    }
  }
  return result;
}

}  // namespace qv
