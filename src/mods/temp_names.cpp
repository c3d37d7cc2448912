#include "mods/temp_names.h"

#include <chrono>

#include "fs/random_id.h"

namespace qv {

std::uint64_t nanosecond_stamp() {
  auto count =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string random_uuid_text() {
  std::string hex = random_hex_id();
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

}  // namespace qv
