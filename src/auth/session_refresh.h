#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/elyby_relay.h"
#include "auth/sign_in_client.h"
#include "auth/unix_time.h"
#include "core/app_error.h"
#include "core/json.h"
#include "storage/account_store.h"

namespace qv::auth {

// The Ely.by validation: no connect time-out of its own, 5 seconds in all.
inline constexpr SignInTimeouts elyby_validation_timeouts = {.connect = std::chrono::milliseconds{0},
                                                             .total = std::chrono::milliseconds{5000}};

// What the session settlement talks to; the defaults are the launcher's own.
struct SessionSettings {
  std::function<std::int64_t()> unix_now = system_unix_seconds;
  // The Microsoft refresh (with its Xbox Live chain) and the relay refresh.
  SignInTimeouts refresh_timeouts = {};
  SignInTimeouts validation_timeouts = elyby_validation_timeouts;
  std::string_view relay_origin = elyby_relay_origin;
  // Credential reads and saves; the launcher's own store when unset.
  const AccountStore* store = nullptr;
};

// Settles the session of a stored account before a launch. `stored_account` is the
// record with its tokens filled in (load_accounts_with_tokens); `access_token` is its
// `access_token` when that is a text, else "0". Answers the access token the game gets,
// renewing and saving the account when its session is about to end; an error ends the
// launch. A renewal is saved into the freshest stored record (save_renewed_account), so
// an answer without a user name keeps the stored one and a skin change is not undone.
Result<std::string> settle_account_session(const Json& stored_account, const std::string& access_token);
Result<std::string> settle_account_session(const Json& stored_account, const std::string& access_token,
                                           const SessionSettings& settings);

// Whether a session that ends at `expires_at` (Unix seconds) is within its last five
// minutes at `now`; never when there is no expiry.
bool token_expires_soon(std::optional<std::int64_t> expires_at, std::int64_t now);

// The refresh grant, then the Xbox Live chain: the Microsoft account record with its new
// tokens. A record for another profile than `stored_uuid` is refused (Auth).
Result<Json> refresh_microsoft_session(std::string_view stored_uuid, std::string_view refresh_token,
                                       const SignInTimeouts& timeouts = {});

// The relay's renewed `account` object for `stored_uuid`, tokens included.
Result<Json> refresh_elyby_session(std::string_view stored_uuid, std::string_view refresh_token,
                                   const SignInTimeouts& timeouts = {},
                                   std::string_view relay_origin = elyby_relay_origin);

// Whether the Ely.by authentication server still accepts the access token.
bool validate_elyby_session(std::string_view access_token,
                            const SignInTimeouts& timeouts = elyby_validation_timeouts);

}  // namespace qv::auth
