#pragma once

#include <cstdint>
#include <optional>

namespace qv {

// Total physical memory in bytes, or none when the system does not say.
std::optional<std::uint64_t> total_physical_memory();

}  // namespace qv
