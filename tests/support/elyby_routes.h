#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "test_internet.h"

namespace qv::test {

// The Ely.by authentication server as the test internet serves it.
inline constexpr const char* kElybyAuthenticateUrl = "https://authserver.ely.by/auth/authenticate";
inline constexpr const char* kElybyValidateUrl = "https://authserver.ely.by/auth/validate";

// Distinct texts, so that a test can look for them anywhere.
inline constexpr const char* kElybyAccessToken = "eyJhbGciOiJIUzI1NiJ9.ely-access_token";
inline constexpr const char* kElybyRefreshToken = "ely-refresh.token_7f3c";
inline constexpr const char* kRenewedElybyAccessToken = "eyJhbGciOiJIUzI1NiJ9.renewed-ely_token";
inline constexpr const char* kRenewedElybyRefreshToken = "ely-refresh.token_renewed";
inline constexpr const char* kElybyProfileId = "ffc8fdc95824509e8a57c99b940fb996";
inline constexpr const char* kElybyName = "Ely_Player";
inline constexpr const char* kRelaySessionId = "sess_0123456789abcdefXYZ-";
inline constexpr const char* kRelayPollToken = "poll-9876543210_ABCDEFghij";
inline constexpr const char* kAuthorizationUrl = "https://account.ely.by/oauth2/v1?client_id=quorvane&state=Zm9v-1";

// The build's relay origin joined with `path`.
std::string relay_address(std::string_view path);
// The relay's start, status (of kRelaySessionId) and refresh addresses.
std::string relay_start_url();
std::string relay_status_url();
std::string relay_refresh_url();

// A successful password sign-in answer, shaped as Ely.by sends it.
Json elyby_auth_answer();
// Ely.by's refusal of a password sign-in: 401, ForbiddenOperationException with `message`.
Route elyby_refusal(const std::string& message);
// The relay's start answer for kRelaySessionId.
Json started_session_answer();
// An Ely.by account as the relay hands it over, tokens included.
Json relay_account(const std::string& access_token = kElybyAccessToken,
                   const std::string& refresh_token = kElybyRefreshToken);
// The final status answer of a finished browser sign-in.
Json complete_answer();

// The relay's start route, and a status route that answers the finished sign-in.
void route_elyby_browser_sign_in(TestInternet& internet);

}  // namespace qv::test
