/*
 * Builds a PlayerName only from text that is_account_username accepts, and keeps that text
 * unchanged.
 */
#include "storage/skin_setup/player_name.h"

#include "storage/account_record.h"

namespace qv {

std::expected<PlayerName, std::string> validate_player_name(std::string_view text) {
  if (!is_account_username(text)) return std::unexpected(std::string("Invalid Minecraft username"));
  return PlayerName(std::string(text));
}

}  // namespace qv
