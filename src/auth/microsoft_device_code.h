#pragma once

#include <string_view>

#include "auth/sign_in_client.h"
#include "core/app_error.h"
#include "core/json.h"

namespace qv::auth {

// One device authorization request: the answer's five keys (device_code, expires_in,
// interval, user_code, verification_uri) as received, after the addresses and code
// lengths are checked.
Result<Json> start_microsoft_sign_in(const SignInTimeouts& timeouts = {});

// One token request for the device code: null while the player has not finished,
// {"poll_status": "slow_down"} when asked to poll slower, else the Microsoft account
// record of complete_microsoft_login with its tokens.
Result<Json> poll_microsoft_sign_in(std::string_view device_code, const SignInTimeouts& timeouts = {});

// The verification page must be an absolute https address on Microsoft's own domain:
// Auth "Microsoft returned an invalid verification URL" or "... untrusted ...".
Result<void> check_verification_uri(std::string_view text);

}  // namespace qv::auth
