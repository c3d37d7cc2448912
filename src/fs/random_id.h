#pragma once

#include <string>

namespace qv {

// A random version-4 UUID as 32 lower-case hexadecimal digits without hyphens.
std::string random_hex_id();

// A random version-4 UUID in its hyphenated lower-case form (36 characters).
std::string random_uuid();

}  // namespace qv
