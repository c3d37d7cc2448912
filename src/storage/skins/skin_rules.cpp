/*
 * Checks and reshapes account and skin text: ids keep their text as given, the hex-digit form
 * serves the session server path, and model words and picked file names are vetted before they are
 * stored.
 */
#include "storage/skins/skin_rules.h"

#include "core/unicode_text.h"
#include "core/utf8.h"
#include "core/uuid_text.h"

namespace qv {
namespace {

constexpr std::size_t kMaxAccountIdBytes = 64;
constexpr std::size_t kMaxSkinFilenameBytes = 255;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::expected<AccountId, std::string> validate_account_uuid(std::string_view text) {
  // The length cap is tested first, so over-long text is never parsed as a UUID.
  if (text.size() > kMaxAccountIdBytes || !is_uuid_text(text))
    return std::unexpected(std::string("Недопустимый идентификатор аккаунта"));
  return AccountId(std::string(text));
}

std::string uuid_hex_digits(const AccountId& id) {
  std::string_view text = id.text();
  // The prefix is cut first because its "d" is a hex digit. Example:
  // "{123E4567-E89B-12D3-A456-426614174000}" gives "123e4567e89b12d3a456426614174000", with braces
  // and hyphens dropped.
  if (text.starts_with("urn:uuid:")) text.remove_prefix(9);
  std::string digits;
  for (char c : text) {
    if (!is_hex_digit(c)) continue;
    digits += c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c;
  }
  return digits;
}

std::expected<SkinModel, std::string> parse_skin_model(std::string_view text) {
  if (text == "slim" || text == "alex") return SkinModel::Slim;
  if (text == "classic" || text == "steve") return SkinModel::Classic;
  return std::unexpected(std::string("Invalid skin model"));
}

std::string_view skin_model_word(SkinModel model) { return model == SkinModel::Slim ? "slim" : "classic"; }

std::optional<std::string> safe_skin_filename(std::string_view name) {
  // The 255-byte limit counts bytes, not characters.
  if (name.size() > kMaxSkinFilenameBytes || !is_valid_utf8(name) || contains_control_character(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace qv
