/*
 * Checks a saved account list record by record and stops at the first broken rule, reported as a
 * storage error. validate_accounts checks the array and its size, then passes each record to
 * validate_record with one shared set of lower-cased uuids, so two records whose uuids differ only
 * in letter case collide. validate_record rejects non-objects and unknown keys before it looks at
 * the uuid, and validate_record_fields then checks the other members in a fixed order. The small
 * predicates each accept one kind of member value.
 */
#include "storage/account_record.h"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/unicode_text.h"
#include "core/uuid_text.h"
#include "net/url.h"

namespace qv {
namespace {

// Both limits count bytes of the string, not characters.
constexpr std::size_t kMaxSkinFilenameBytes = 255;
constexpr std::size_t kMaxSkinUrlBytes = 2048;

bool is_record_key(std::string_view key) {
  // The two token keys count as record keys here although kStoredAccountKeys leaves them out; only
  // their values are checked, by is_token_value.
  return std::ranges::find(kStoredAccountKeys, key) != kStoredAccountKeys.end() || key == kAccessTokenKey ||
         key == kRefreshTokenKey;
}

// The text of a string value; nothing for any other value.
const std::string* text_of(const Json& value) {
  // The pointer refers into `value` and stays usable only while that value is alive and unchanged.
  return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

bool is_one_of(const Json& value, std::initializer_list<std::string_view> allowed) {
  const std::string* text = text_of(value);
  return text && std::ranges::find(allowed, *text) != allowed.end();
}

bool is_skin_filename(const Json& value) {
  const std::string* text = text_of(value);
  return text && text->size() <= kMaxSkinFilenameBytes && !contains_control_character(*text);
}

bool is_skin_url(const Json& value) {
  const std::string* text = text_of(value);
  if (!text || text->size() > kMaxSkinUrlBytes) return false;
  auto url = net::Url::parse(*text);
  return url && url->scheme() == "https" &&
         (url->host() == kMinecraftTextureHost || url->host() == kElybySkinSystemHost);
}

// Checked before is_number_integer, which is also true for unsigned values: 9223372036854775808 is
// unsigned and fails here, while -5 and 42 pass. A floating value such as 1.0 fails.
bool is_signed_64_bit_integer(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer();
}

bool is_token_value(const Json& value) {
  const std::string* text = text_of(value);
  // Null passes, and so does any string of up to kMaxAccountTokenBytes bytes, the empty one
  // included.
  return value.is_null() || (text && text->size() <= kMaxAccountTokenBytes);
}

AppError rule_broken(std::string text) { return AppError::storage(std::move(text)); }

// The rules of one record after its uuid, in the order of the checks.
Result<void> validate_record_fields(const Json& record) {
  const auto member = [&](std::string_view key) -> const Json* {
    auto found = record.find(key);
    return found == record.end() ? nullptr : &*found;
  };
  // Nothing both when the key is missing and when its value is not a string.
  const auto text = [&](std::string_view key) { return member(key) ? text_of(*member(key)) : nullptr; };

  const std::string* username = text("username");
  // A non-string username counts as missing and gets the "no username" message.
  if (!username) return fail(rule_broken("Saved account has no username"));
  if (!is_account_username(*username)) return fail(rule_broken("Saved account has an invalid username"));
  const std::string* type = text("type");
  if (!type || !is_account_type(*type)) return fail(rule_broken("Saved account has an invalid type"));
  // Optional members pass when absent. When present, they must match: a null value is not a
  // string, so it fails.
  if (const Json* model = member("skin_model"); model && !is_one_of(*model, {"slim", "alex", "steve", "classic"})) {
    return fail(rule_broken("Saved account has an invalid skin model"));
  }
  if (const Json* filename = member("skin_filename"); filename && !is_skin_filename(*filename)) {
    return fail(rule_broken("Saved account has an invalid skin filename"));
  }
  if (const Json* url = member("skin_url"); url && !is_skin_url(*url)) {
    return fail(rule_broken("Saved account has an invalid skin URL"));
  }
  if (const Json* source = member("skin_source"); source && !is_one_of(*source, {"elyby", "microsoft"})) {
    return fail(rule_broken("Saved account has an invalid skin source"));
  }
  const Json* custom_skin = member("has_custom_skin");
  const Json* expires_at = member("expires_at");
  const Json* skin_updated_at = member("skin_updated_at");
  if ((custom_skin && !custom_skin->is_boolean()) || (expires_at && !is_signed_64_bit_integer(*expires_at)) ||
      (skin_updated_at && !is_signed_64_bit_integer(*skin_updated_at))) {
    return fail(rule_broken("Saved account contains invalid metadata"));
  }
  if (const Json* host = member("authlib_injector_host");
      host && (*type != "elyby" || !is_one_of(*host, {kElybyAuthlibInjectorApiRoot}))) {
    return fail(rule_broken("Saved account has an invalid authentication service"));
  }
  for (std::string_view token_key : {kAccessTokenKey, kRefreshTokenKey}) {
    if (const Json* token = member(token_key); token && !is_token_value(*token)) {
      // The message names the key, e.g. "Saved account has an invalid access_token".
      return fail(rule_broken(fmt::format("Saved account has an invalid {}", token_key)));
    }
  }
  return {};
}

Result<void> validate_record(const Json& record, std::unordered_set<std::string>& seen_uuids) {
  if (!record.is_object()) return fail(rule_broken("Account entry is not an object"));
  std::vector<std::string_view> unknown_keys;
  for (const auto& [key, value] : record.items()) {
    if (!is_record_key(key)) unknown_keys.push_back(key);
  }
  // Every unknown key is collected first, so the one reported is the least in byte order whatever
  // order items() gives. With "zeta" and "alpha" the message names "alpha".
  if (!unknown_keys.empty()) {
    return fail(
        rule_broken(fmt::format("Saved account contains an unsupported field: {}", std::ranges::min(unknown_keys))));
  }
  auto uuid_member = record.find("uuid");
  if (uuid_member == record.end() || !uuid_member->is_string()) return fail(rule_broken("Saved account has no uuid"));
  const auto& uuid = uuid_member->get_ref<const std::string&>();
  if (!is_uuid_text(uuid)) return fail(rule_broken("Saved account has an invalid uuid"));
  // The lower-cased form is what is stored. A later record with the same uuid in other letter case
  // fails the insert and is reported as a duplicate.
  if (!seen_uuids.insert(ascii_lower(uuid)).second) {
    return fail(rule_broken("accounts.json contains duplicate account UUIDs"));
  }
  return validate_record_fields(record);
}

}  // namespace

bool is_account_username(std::string_view text) {
  if (text.size() < 2 || text.size() > 16) return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool is_account_type(std::string_view text) { return text == "microsoft" || text == "elyby" || text == "offline"; }

Result<void> validate_accounts(const Json& accounts) {
  if (!accounts.is_array()) return fail(rule_broken("accounts.json is not an array"));
  // The count is checked before any record is, so 101 records fail here even if each is valid.
  if (accounts.size() > kMaxSavedAccounts) return fail(rule_broken("Too many saved accounts"));
  std::unordered_set<std::string> seen_uuids;
  for (const Json& record : accounts) {
    // Records after the first invalid one are not checked.
    if (auto valid = validate_record(record, seen_uuids); !valid) return valid;
  }
  return {};
}

}  // namespace qv
