#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qv {

// The member at the end of `keys`, walking objects only; a missing member or a
// non-object on the way gives nullptr.
inline const Json* json_at(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* current = &value;
  for (std::string_view key : keys) {
    if (!current->is_object()) return nullptr;
    auto found = current->find(key);
    if (found == current->end()) return nullptr;
    current = &*found;
  }
  return current;
}

// The string at `keys`, or nothing when it is missing or of another type.
inline std::optional<std::string> json_string_at(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* found = json_at(value, keys);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace qv
