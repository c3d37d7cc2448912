#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Takes the content lock of the game directory `game_dir` and frees it
// again: a change that a killed launcher left half-done is settled, and one
// that another launcher has under way is waited for, so that a game started
// next never finds a half-done change. A game directory that does not resolve,
// or whose ".quorvane" is no folder, holds no change and is left to the
// caller's own check.
std::expected<void, std::string> settle_game_content(std::string_view game_dir);

}  // namespace qv
