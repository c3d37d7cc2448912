/*
 * Runs the OAuth device-code sign-in with Microsoft. start_microsoft_sign_in posts the client id
 * and scope and requires a success status. It checks the verification URL and code sizes, then
 * returns the codes for the page to show. poll_microsoft_sign_in posts the device code under
 * StatusRule::AnyStatus, so the error record is read before the status. Pending gives null,
 * slow_down gives a poll_status object, other errors fail, and a token goes on to
 * complete_microsoft_login.
 */
#include "auth/microsoft_device_code.h"

#include <string>

#include "auth/json_response.h"
#include "auth/microsoft_login.h"
#include "auth/microsoft_records.h"
#include "auth/microsoft_services.h"
#include "auth/url_parts.h"
#include "net/trusted_hosts.h"
#include "net/url.h"

namespace qv::auth {
namespace {

constexpr std::size_t kMaxDeviceCodeBytes = 4096;
constexpr std::size_t kMaxUserCodeBytes = 128;

// device_code goes back to the caller, who passes it to every poll; interval and expires_in are
// the service's own numbers.
Json start_answer(DeviceCodeResponse answer) {
  // Keys in ascending byte order.
  Json value = Json::object();
  value["device_code"] = std::move(answer.device_code);
  value["expires_in"] = answer.expires_in;
  value["interval"] = answer.interval;
  value["user_code"] = std::move(answer.user_code);
  value["verification_uri"] = std::move(answer.verification_uri);
  return value;
}

}  // namespace

// The host must equal microsoft_web_domain or be a subdomain of it, and the scheme must be https.
Result<void> check_verification_uri(std::string_view text) {
  const auto url = net::Url::parse(text);
  // An address all the same, only not Microsoft's: another scheme's, or one a browser reads another way.
  if (!url && (has_non_special_scheme(text) || net::browsers_read_differently(text)))
    return fail(AppError::auth("Microsoft returned an untrusted verification URL"));
  // Text that is no address at all gets the "invalid" message; address-like text that fails to
  // parse gets "untrusted".
  if (!url) return fail(AppError::auth("Microsoft returned an invalid verification URL"));
  const std::string& host = url->host();
  const bool on_domain = host == microsoft_web_domain || net::is_subdomain_of(host, microsoft_web_domain);
  if (url->scheme() != "https" || !on_domain) {
    return fail(AppError::auth("Microsoft returned an untrusted verification URL"));
  }
  return {};
}

Result<Json> start_microsoft_sign_in(const SignInTimeouts& timeouts) {
  const net::HttpClient client(sign_in_client_config(timeouts));
  const auto request = post_request(service_url(microsoft_oauth_host, microsoft_device_code_path), form_content_type,
                                    form_body({{"client_id", microsoft_client_id},
                                               {"scope", microsoft_scope},
                                               {"response_type", "device_code"}}));
  auto answer = read_json_response(client, request, "Microsoft device authorization", StatusRule::RequireSuccess,
                                   read_device_code_response);
  if (!answer) return fail(std::move(answer.error()));
  DeviceCodeResponse& codes = answer->record;
  if (auto trusted = check_verification_uri(codes.verification_uri); !trusted) return fail(trusted.error());
  // Both codes are bounded here; the same device-code limit is applied again on every poll.
  if (codes.device_code.size() > kMaxDeviceCodeBytes || codes.user_code.size() > kMaxUserCodeBytes) {
    return fail(AppError::auth("Microsoft authorization response is invalid"));
  }
  return start_answer(std::move(codes));
}

Result<Json> poll_microsoft_sign_in(std::string_view device_code, const SignInTimeouts& timeouts) {
  // Empty or oversized codes fail before any request is made.
  if (device_code.empty() || device_code.size() > kMaxDeviceCodeBytes) {
    return fail(AppError::auth("Invalid Microsoft device code"));
  }
  const net::HttpClient client(sign_in_client_config(timeouts));
  const auto request = post_request(service_url(microsoft_oauth_host, microsoft_token_path), form_content_type,
                                    form_body({{"client_id", microsoft_client_id},
                                               {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                               {"device_code", device_code}}));
  auto answer =
      read_json_response(client, request, "Microsoft token polling", StatusRule::AnyStatus, read_ms_token_response);
  if (!answer) return fail(std::move(answer.error()));
  const MsTokenResponse& token = answer->record;
  // The device-code grant reports pending and slow_down as error records, which AnyStatus lets
  // through to be read.
  if (token.error) {
    if (*token.error == "authorization_pending") return Json(nullptr);
    if (*token.error == "slow_down") return Json{{"poll_status", "slow_down"}};
    // Without a description the message ends in ": ", such as "expired_token: ".
    return fail(AppError::auth(*token.error + ": " + token.error_description.value_or("")));
  }
  // With no error record, a non-success status still fails, naming the status.
  if (!is_success_status(answer->status)) return fail(failed_with_http("Microsoft token polling", answer->status));
  if (!token.access_token) return fail(AppError::auth("No access token"));
  // The same client carries on with the Microsoft access token and the optional refresh token.
  return complete_microsoft_login(client, *token.access_token, token.refresh_token);
}

}  // namespace qv::auth
