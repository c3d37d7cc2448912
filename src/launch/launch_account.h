#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// What a launch reads from the stored account record, checked again.
struct LaunchAccount {
  // "microsoft", "elyby" or "offline".
  std::string type;
  std::string username;
  std::string uuid;
  // "slim" or "classic".
  std::string skin_model;
};

// The stored record's type, user name, uuid and skin model, or the Auth error
// of the first that does not hold.
Result<LaunchAccount> read_launch_account(const Json& stored);

// The access token the session settlement starts from: the stored
// `access_token` when it is a text, else "0".
std::string stored_access_token(const Json& stored);

// How the debug log names the skin: with a custom skin the stored
// `skin_filename` (else the uuid and ".png"), without one the default of the
// model.
std::string skin_label(const Json& stored, const LaunchAccount& account, bool has_custom_skin);

// "SLIM" or "CLASSIC".
std::string_view model_label(const LaunchAccount& account);

}  // namespace qv
