#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Nanoseconds since 1970-01-01 UTC; 0 when the clock reads earlier. Fits in
// 64 bits until the year 2554.
std::uint64_t nanosecond_stamp();

// A random version-4 UUID in its hyphenated lower-case form.
std::string random_uuid_text();

}  // namespace qv
