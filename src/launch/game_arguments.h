#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "platform/platform.h"

namespace qv {

// What the game's own arguments are filled in with.
struct GameArgumentInputs {
  std::string_view username = {};
  std::string_view uuid = {};
  std::string_view access_token = {};
  // "microsoft", "elyby" or "offline".
  std::string_view account_type = {};
  std::string_view game_dir = {};
  std::string_view version_id = {};
  // The server to join at start, as the player typed it.
  std::optional<std::string_view> server = {};
};

// The arguments after the main class: `arguments.game` of newer profiles
// (rules judged for `platform`) or the `minecraftArguments` text of older
// ones, placeholders filled in, options whose value stayed unknown dropped,
// then the server to join (quick play where the profile knows it, else
// "--server" and "--port"). Fails when the result breaks its bounds.
Result<std::vector<std::string>> build_game_arguments(const Json& profile, const GameArgumentInputs& inputs,
                                                      const Platform& platform);

// At most 2048 arguments of at most 16384 bytes each, 262144 bytes in all,
// without control characters or "${".
Result<void> check_game_argument_limits(const std::vector<std::string>& arguments);

// The tokens of a `minecraftArguments` text: blanks and tabs separate, single
// or double quotes group and are removed, no escapes, no empty tokens.
std::vector<std::string> split_legacy_arguments(std::string_view text);

}  // namespace qv
