/*
 * Renews a Microsoft session from a stored refresh token. It makes a refresh grant at the OAuth
 * token endpoint, then runs the whole Xbox Live chain on the same client with the new access
 * token, and finally checks that the resulting profile is still the stored one.
 */
#include <fmt/format.h>

#include "auth/json_response.h"
#include "auth/microsoft_login.h"
#include "auth/microsoft_records.h"
#include "auth/microsoft_services.h"
#include "auth/session_refresh.h"

namespace qv::auth {
namespace {

// Refresh tokens that are empty or longer than 8192 bytes are refused before any request is made.
constexpr std::size_t kMaxRefreshTokenBytes = 8192;
constexpr std::string_view kLabel = "Microsoft token refresh";

}  // namespace

Result<Json> refresh_microsoft_session(std::string_view stored_uuid, std::string_view refresh_token,
                                       const SignInTimeouts& timeouts) {
  if (refresh_token.empty() || refresh_token.size() > kMaxRefreshTokenBytes) {
    return fail(AppError::auth("Invalid Microsoft refresh token"));
  }
  const net::HttpClient client(sign_in_client_config(timeouts));
  const auto request = post_request(service_url(microsoft_oauth_host, microsoft_token_path), form_content_type,
                                    form_body({{"client_id", microsoft_client_id},
                                               {"grant_type", "refresh_token"},
                                               {"refresh_token", refresh_token},
                                               {"scope", microsoft_scope}}));
  // AnyStatus lets an OAuth error body be parsed, so its error and description are reported ahead
  // of the bare HTTP status.
  auto answer = read_json_response(client, request, kLabel, StatusRule::AnyStatus, read_ms_token_response);
  if (!answer) return fail(std::move(answer.error()));
  const MsTokenResponse& token = answer->record;
  if (token.error) {
    return fail(AppError::auth(fmt::format("Token refresh error: {}: {}", *token.error, token.error_description.value_or(""))));
  }
  if (!is_success_status(answer->status)) return fail(failed_with_http(kLabel, answer->status));
  if (!token.access_token) return fail(AppError::auth("No access token from refresh"));
  // When the service sends no new refresh token, the old one is carried into the record so later
  // renewals still have one.
  auto record = complete_microsoft_login(client, *token.access_token,
                                         token.refresh_token.value_or(std::string(refresh_token)));
  if (!record) return fail(std::move(record.error()));
  // The renewed session must stay the player's own.
  const auto uuid = record->find("uuid");
  // A record with no uuid, or with a different one, is refused, so nothing from another profile
  // reaches the caller.
  if (uuid == record->end() || *uuid != stored_uuid) {
    return fail(AppError::auth("Microsoft returned another profile while refreshing the session"));
  }
  return record;
}

}  // namespace qv::auth
