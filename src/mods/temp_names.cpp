/*
 * Reads the system clock as nanoseconds since its epoch, giving 0 for a negative count.
 */
#include "mods/temp_names.h"

#include <chrono>

namespace qv {

std::uint64_t nanosecond_stamp() {
  auto count =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

}  // namespace qv
