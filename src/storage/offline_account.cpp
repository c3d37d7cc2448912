#include "storage/offline_account.h"

#include "core/unicode_text.h"
#include "net/body_parts.h"
#include "storage/account_record.h"

namespace qv {

std::string offline_player_uuid(std::string_view nickname) {
  std::string hex = net::digest_hex(net::DigestKind::Md5, std::string("OfflinePlayer:").append(nickname));
  const auto nibble = [](char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; };
  // Byte 6 gets the version 3 in its high nibble; byte 8 the variant bits 10.
  hex[12] = '3';
  hex[16] = "89ab"[nibble(hex[16]) & 0x3];
  return hex;
}

Result<Json> create_offline_account(std::string_view nickname) {
  const std::string_view trimmed = trim_unicode_white_space(nickname);
  if (trimmed.empty()) return fail(AppError::auth("Nickname cannot be empty"));
  if (trimmed.size() < 2 || trimmed.size() > 16) {
    return fail(AppError::auth("Nickname must be between 2 and 16 characters"));
  }
  if (!is_account_username(trimmed)) {
    return fail(AppError::auth("Nickname can only contain letters, numbers, and underscores"));
  }
  // Keys in ascending byte order, as every record the back end builds.
  return Json{
      {"access_token", "0"},  // the placeholder of no token
      {"refresh_token", nullptr},
      {"skin_model", "classic"},
      {"type", "offline"},
      {"username", std::string(trimmed)},
      {"uuid", offline_player_uuid(trimmed)},
  };
}

}  // namespace qv
