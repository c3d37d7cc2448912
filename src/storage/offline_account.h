#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// The uuid the game's own servers give an offline player of that nickname:
// the MD5 of "OfflinePlayer:" and the nickname with the name-based version 3
// and the RFC 4122 variant set, as 32 lower-case hexadecimal digits.
std::string offline_player_uuid(std::string_view nickname);

// The record of an offline account for a nickname (trimmed of Unicode white
// space; 2 to 16 ASCII letters, digits or "_"), or an Auth error. Stores nothing.
Result<Json> create_offline_account(std::string_view nickname);

}  // namespace qv
