#pragma once

#include <chrono>
#include <cstdint>

namespace qv::auth {

// The current UTC time in whole Unix seconds.
inline std::int64_t system_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace qv::auth
