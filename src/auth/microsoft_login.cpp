/*
 * Carries a Microsoft access token through four requests in a fixed order (Xbox Live user
 * authentication, XSTS authorization, login with Xbox, then the Minecraft profile) and folds their
 * answers into one account record. Each step needs the previous step's output: the Xbox user token
 * and user hash feed XSTS and the identity token, and the Minecraft access token authorizes the
 * profile request. Every request goes through read_json_response on the caller's client. The first
 * failure ends the chain with its error. The record's expiry comes from a single clock reading,
 * with the sum held inside the 64-bit range.
 */
#include "auth/microsoft_login.h"

#include <fmt/format.h>
#include <limits>

#include "auth/json_response.h"
#include "auth/microsoft_services.h"
#include "auth/sign_in_client.h"
#include "auth/unix_time.h"
#include "core/unicode_text.h"
#include "net/body_part.h"
#include "net/reason_phrase.h"

namespace qv::auth {
namespace {

// Lifetime used when the login answer has no expires_in: one day, so a clock reading of 1000 gives
// expires_at 87400.
constexpr std::int64_t kDefaultLifetimeSeconds = 86400;

net::Request json_post(std::string_view host, std::string_view path, const Json& body) {
  // Each request in the chain posts a compact JSON body with the JSON content type to a path on
  // one service host.
  return post_request(service_url(host, path), json_content_type, to_compact_json(body));
}

// The user hash: DisplayClaims.xui[0].uhs, the first element only.
std::optional<std::string> user_hash(const Json& display_claims) {
  if (!display_claims.is_object()) return std::nullopt;
  auto xui = display_claims.find("xui");
  // Any mismatched shape, such as a missing, non-array or empty xui, gives nullopt, which the
  // caller turns into an Auth error.
  if (xui == display_claims.end() || !xui->is_array() || xui->empty()) return std::nullopt;
  const Json& first = xui->front();
  if (!first.is_object()) return std::nullopt;
  auto uhs = first.find("uhs");
  if (uhs == first.end() || !uhs->is_string()) return std::nullopt;
  return uhs->get<std::string>();
}

struct XboxUser {
  std::string token;
  std::string user_hash;
};

// Sends the Microsoft token as an RPS ticket prefixed with "d=". A non-2xx status fails inside
// read_json_response, and a success without a user hash fails with "No XBL userhash".
Result<XboxUser> authenticate_xbox_user(const net::HttpClient& client, std::string_view microsoft_access_token) {
  const Json body = {
      {"Properties",
       {{"AuthMethod", "RPS"}, {"SiteName", xbox_user_auth_host}, {"RpsTicket", fmt::format("d={}", microsoft_access_token)}}},
      {"RelyingParty", xbox_relying_party},
      {"TokenType", "JWT"},
  };
  auto answer = read_json_response(client, json_post(xbox_user_auth_host, "/user/authenticate", body),
                                   "Xbox Live authentication", StatusRule::RequireSuccess, read_xbl_response);
  if (!answer) return fail(std::move(answer.error()));
  auto hash = user_hash(answer->record.display_claims);
  if (!hash) return fail(AppError::auth("No XBL userhash"));
  return XboxUser{std::move(answer->record.token), std::move(*hash)};
}

Result<std::string> authorize_xsts(const net::HttpClient& client, const std::string& xbox_user_token) {
  const Json body = {
      {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", Json::array({xbox_user_token})}}},
      {"RelyingParty", minecraft_relying_party},
      {"TokenType", "JWT"},
  };
  // Error answers carry XErr: the status is judged after the record.
  auto answer = read_json_response(client, json_post(xsts_host, "/xsts/authorize", body), "XSTS authorization",
                                   StatusRule::AnyStatus, read_xsts_response);
  if (!answer) return fail(std::move(answer.error()));
  // XErr is checked before the status, so a refusal gets its own text from xsts_error_text rather
  // than the bare HTTP failure. For example, a 401 carrying XErr 2148916238 reports the Family
  // message.
  if (answer->record.xerr) return fail(AppError::auth(xsts_error_text(*answer->record.xerr)));
  if (!is_success_status(answer->status)) {
    return fail(AppError::auth(fmt::format("XSTS authentication failed with HTTP {}", net::status_text(answer->status))));
  }
  // Even a 2xx answer can lack Token, because read_xsts_response reads it as optional.
  if (!answer->record.token) return fail(AppError::auth("XSTS response has no token"));
  return std::move(*answer->record.token);
}

Result<MinecraftTokenResponse> login_with_xbox(const net::HttpClient& client, const XboxUser& user,
                                               const std::string& xsts_token) {
  // Joins the user hash and the XSTS token. A hash "abc" and a token "T" give "XBL3.0 x=abc;T".
  const Json body = {{"identityToken", fmt::format("XBL3.0 x={};{}", user.user_hash, xsts_token)}};
  auto answer = read_json_response(client, json_post(minecraft_services_host, "/authentication/login_with_xbox", body),
                                   "Minecraft authentication", StatusRule::RequireSuccess,
                                   read_minecraft_token_response);
  if (!answer) return fail(std::move(answer.error()));
  return std::move(answer->record);
}

// A profile answer other than 2xx is refused on its head: its body is never read.
class ProfileStatus final : public net::BodyPart {
 public:
  // Runs on the response head, before any body is read. A 404 gets its own message saying the
  // account owns no license, any other non-2xx status gets a message with the status text, and an
  // empty success lets the body be parsed.
  Result<void> on_head(const net::ResponseHead& head) override {
    if (head.status == 404) {
      return fail(AppError::auth("У этой учетной записи Microsoft нет купленной лицензии Minecraft Java Edition."));
    }
    if (!is_success_status(head.status)) {
      return fail(AppError::auth(
          fmt::format("Не удалось получить профиль Minecraft (HTTP {}).", net::status_text(head.status))));
    }
    return {};
  }
};

Result<McProfileResponse> fetch_profile(const net::HttpClient& client, const std::string& minecraft_access_token) {
  const net::Request request{.url = service_url(minecraft_services_host, "/minecraft/profile"),
                             .headers = {fmt::format("Authorization: Bearer {}", minecraft_access_token)}};
  // Handed to read_json_response as the body part that sees the head. It is local, so it lives
  // only for the duration of that call.
  ProfileStatus status;
  auto answer = read_json_response(client, request, "Minecraft profile", StatusRule::RequireSuccess,
                                   read_mc_profile_response, &status);
  if (!answer) return fail(std::move(answer.error()));
  return std::move(answer->record);
}

// The skin address on the texture host over https: the first plain-http origin of the
// host becomes its https origin; any other address stays as it is.
std::string texture_address(std::string url) {
  const std::string plain = fmt::format("http://{}/", minecraft_texture_host);
  if (const auto at = url.find(plain); at != std::string::npos) {
    url.replace(at, plain.size(), fmt::format("https://{}/", minecraft_texture_host));
  }
  return url;
}

// now + lifetime, held inside the 64-bit range a stored record can carry.
std::int64_t expiry(std::int64_t now, std::int64_t lifetime) {
  std::int64_t sum = 0;
  // On overflow the result saturates in the direction of lifetime's sign. For example, now =
  // INT64_MAX - 10 with lifetime 86400 gives INT64_MAX, and a large negative lifetime past the low
  // end gives INT64_MIN.
  if (__builtin_add_overflow(now, lifetime, &sum)) {
    return lifetime > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

std::string xsts_error_text(std::uint64_t xerr) {
  switch (xerr) {
    case 2148916233: return fmt::format("Account has no Xbox profile. Create one at {}.", xbox_web_site);
    case 2148916235: return "Xbox Live is not available in your region.";
    case 2148916238: return "Child account must be added to a Family.";
    // Any code not listed falls back to the generic XSTS failure text.
    default: return "XSTS authentication failed.";
  }
}

Json microsoft_account_record(const McProfileResponse& profile, const MinecraftTokenResponse& minecraft_token,
                              const std::optional<std::string>& refresh_token, std::int64_t now_unix_seconds) {
  // Keys in ascending byte order.
  Json record = Json::object();
  record["access_token"] = minecraft_token.access_token;
  // expires_at is an absolute Unix second, not a duration. For example, now 1000 with expires_in
  // 3600 stores 4600.
  record["expires_at"] = expiry(now_unix_seconds, minecraft_token.expires_in.value_or(kDefaultLifetimeSeconds));
  // A missing refresh token is stored as an explicit null, so the key is always present.
  record["refresh_token"] = refresh_token ? Json(*refresh_token) : Json(nullptr);
  // Only the first skin counts. With no skins, the record leaves out skin_model and skin_url
  // entirely, while skin_source is always written.
  const McProfileSkin* skin = profile.skins.empty() ? nullptr : &profile.skins.front();
  // The variant is compared after ASCII lowercasing, so "SLIM" or "Slim" give slim. Anything else,
  // including an empty variant, gives classic.
  if (skin) record["skin_model"] = ascii_lower(skin->variant) == "slim" ? "slim" : "classic";
  record["skin_source"] = "microsoft";
  if (skin) record["skin_url"] = texture_address(skin->url);
  record["type"] = "microsoft";
  record["username"] = profile.name;
  record["uuid"] = profile.id;
  return record;
}

Result<Json> complete_microsoft_login(const net::HttpClient& client, std::string_view microsoft_access_token,
                                      const std::optional<std::string>& refresh_token) {
  // Each step's error is returned unchanged, so the message names the service that failed. The
  // clock is read only after all four requests have succeeded.
  auto user = authenticate_xbox_user(client, microsoft_access_token);
  if (!user) return fail(std::move(user.error()));
  auto xsts_token = authorize_xsts(client, user->token);
  if (!xsts_token) return fail(std::move(xsts_token.error()));
  auto minecraft_token = login_with_xbox(client, *user, *xsts_token);
  if (!minecraft_token) return fail(std::move(minecraft_token.error()));
  auto profile = fetch_profile(client, minecraft_token->access_token);
  if (!profile) return fail(std::move(profile.error()));
  return microsoft_account_record(*profile, *minecraft_token, refresh_token, system_unix_seconds());
}

}  // namespace qv::auth
