#pragma once

#include <string_view>

#include "auth/sign_in_client.h"
#include "core/app_error.h"
#include "core/json.h"

namespace qv::auth {

// One authenticate request to the Ely.by authentication server with the login and
// password as typed: the Ely.by account record with its access token (no refresh
// token), for the page to save. Stores nothing.
Result<Json> elyby_login(std::string_view username, std::string_view password, const SignInTimeouts& timeouts = {});

}  // namespace qv::auth
