#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// An account identifier that passed the identifier rule: at most 64 bytes, a
// UUID in one of its four text forms. Kept exactly as received (case, hyphens
// and braces), since the same text names the skin file and finds the record.
class AccountId {
 public:
  const std::string& text() const { return text_; }
  // "{}.png": the account's custom skin file.
  std::string skin_file_name() const { return text_ + ".png"; }

 private:
  friend std::expected<AccountId, std::string> validate_account_uuid(std::string_view text);
  explicit AccountId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// "Недопустимый идентификатор аккаунта" for anything else.
std::expected<AccountId, std::string> validate_account_uuid(std::string_view text);

// The 32 lower-case hex digits of a UUID text of any accepted form.
std::string uuid_hex_digits(const AccountId& id);

enum class SkinModel { Classic, Slim };

// "slim" and "alex" are Slim, "classic" and "steve" Classic, compared exactly;
// anything else is "Invalid skin model".
std::expected<SkinModel, std::string> parse_skin_model(std::string_view text);

// "classic" or "slim", the only words stored.
std::string_view skin_model_word(SkinModel model);

// The name the user picked when it can be stored as `skin_filename`: valid
// UTF-8, under 256 bytes, no control character (C0, DEL, C1).
std::optional<std::string> safe_skin_filename(std::string_view name);

}  // namespace qv
