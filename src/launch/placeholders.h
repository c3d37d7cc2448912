#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qv {

struct Placeholder {
  std::string_view name;
  std::string_view value;
};

// Replaces every occurrence of each placeholder in table order, each pass
// working on the result of the one before.
std::string substitute_placeholders(std::string_view text, std::span<const Placeholder> table);

}  // namespace qv
