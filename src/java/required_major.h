#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// The Java feature version a game version needs; 8 for anything unknown.
std::uint32_t required_java_major(std::string_view version_id);

}  // namespace qv
