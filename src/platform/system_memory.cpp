/*
 * Reports total RAM from sysinfo, widening totalram to 64 bits before scaling it by mem_unit.
 */
#include "platform/system_memory.h"

#include <sys/sysinfo.h>

namespace qv {

std::optional<std::uint64_t> total_physical_memory() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace qv
