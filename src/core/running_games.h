#pragma once

#include <atomic>
#include <cstdint>

namespace qv {

// How many game processes started by this launcher are still running.
inline std::atomic<std::uint32_t> running_game_count{0};

}  // namespace qv
