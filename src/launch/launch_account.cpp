/*
 * Reads a launch's view of a stored account record. Type and user name are checked against the
 * storage rules, and the first field that is missing or invalid fails with an Auth error. It also
 * derives the skin and model labels the debug log prints.
 */
#include "launch/launch_account.h"

#include "core/json_access.h"
#include "core/unicode_text.h"
#include "storage/account_record.h"

namespace qv {

Result<LaunchAccount> read_launch_account(const Json& stored) {
  LaunchAccount account;
  const auto type = json_string_at(stored, {"type"});
  if (!type || !is_account_type(*type)) return fail(AppError::auth("Stored account type is invalid"));
  account.type = *type;
  const auto username = json_string_at(stored, {"username"});
  if (!username) return fail(AppError::auth("Stored account username is missing"));
  if (!is_account_username(*username)) return fail(AppError::auth("Stored account username is invalid"));
  account.username = *username;
  const auto uuid = json_string_at(stored, {"uuid"});
  if (!uuid) return fail(AppError::auth("Stored account UUID is missing"));
  account.uuid = *uuid;
  // Compared in lower case: "Alex" or "SLIM" give "slim". Anything else, including a missing
  // field, gives "classic".
  const std::string model = ascii_lower(json_string_at(stored, {"skin_model"}).value_or("classic"));
  account.skin_model = model == "slim" || model == "alex" ? "slim" : "classic";
  return account;
}

std::string stored_access_token(const Json& stored) { return json_string_at(stored, {"access_token"}).value_or("0"); }

std::string skin_label(const Json& stored, const LaunchAccount& account, bool has_custom_skin) {
  // Without a stored file name, the label is the uuid plus ".png".
  if (has_custom_skin) return json_string_at(stored, {"skin_filename"}).value_or(account.uuid + ".png");
  return account.skin_model == "slim" ? "default (Alex)" : "default (Steve)";
}

std::string_view model_label(const LaunchAccount& account) {
  return account.skin_model == "slim" ? "SLIM" : "CLASSIC";
}

}  // namespace qv
