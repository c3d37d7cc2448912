#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Nanoseconds since 1970-01-01 UTC; 0 when the clock reads earlier. Fits in
// 64 bits until the year 2554.
std::uint64_t nanosecond_stamp();

}  // namespace qv
