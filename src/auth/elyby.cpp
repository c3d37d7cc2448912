/*
 * Signs a player in to Ely.by with a login and password. The credentials' shape is checked first.
 * A JSON authenticate request then goes to the authentication server, and its answer is read under
 * the byte cap into typed records through FieldReads. A non-success status becomes an Auth error
 * carrying the service's own wording when the body reads as an error record, and a fixed message
 * otherwise. A success answer must carry a bounded access token and a selected profile, which
 * become the account record handed back unsaved.
 */
#include "auth/elyby.h"

#include <fmt/format.h>
#include <optional>
#include <string>

#include "auth/answer_fields.h"
#include "auth/elyby_services.h"
#include "auth/json_response.h"
#include "core/unicode_text.h"

namespace qv::auth {
namespace {

// All three limits count bytes of the text as given, since std::string_view::size is a byte count,
// not a count of letters.
constexpr std::size_t kMaxLoginBytes = 254;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMaxAccessTokenBytes = 8192;

struct YggdrasilProfile {
  std::string id;
  std::string name;
};

struct YggdrasilAuthResponse {
  std::string access_token;
  std::optional<YggdrasilProfile> selected_profile;
};

struct YggdrasilError {
  std::string error;
  std::optional<std::string> error_message;
};

// An absent or null selectedProfile is not an error but an empty optional, which elyby_login turns
// into its own "no Minecraft profile" message; a present value that is not an object fails naming
// struct YggdrasilProfile.
Result<std::optional<YggdrasilProfile>> read_selected_profile(const Json& document) {
  auto found = document.find("selectedProfile");
  if (found == document.end() || found->is_null()) return std::optional<YggdrasilProfile>();
  if (auto is_record = require_record(*found, "struct YggdrasilProfile"); !is_record) return fail(is_record.error());
  YggdrasilProfile profile;
  FieldReads reads;
  reads.take(profile.id, required_string(*found, "id"));
  reads.take(profile.name, required_string(*found, "name"));
  auto read = reads.finish(std::move(profile));
  if (!read) return fail(std::move(read.error()));
  return std::optional<YggdrasilProfile>(std::move(*read));
}

Result<YggdrasilAuthResponse> read_auth_response(const Json& document) {
  if (auto is_record = require_record(document, "struct YggdrasilAuthResponse"); !is_record) {
    return fail(is_record.error());
  }
  YggdrasilAuthResponse answer;
  FieldReads reads;
  reads.take(answer.access_token, required_string(document, "accessToken"));
  // The profile is still read when accessToken already failed, but FieldReads keeps only the first
  // failure, so the token error is the one reported.
  reads.take(answer.selected_profile, read_selected_profile(document));
  return reads.finish(std::move(answer));
}

Result<YggdrasilError> read_error_response(const Json& document) {
  if (auto is_record = require_record(document, "struct YggdrasilError"); !is_record) return fail(is_record.error());
  YggdrasilError answer;
  FieldReads reads;
  reads.take(answer.error, required_string(document, "error"));
  reads.take(answer.error_message, optional_string(document, "errorMessage"));
  return reads.finish(std::move(answer));
}

// Only the login is checked for control characters; the password is checked for length alone, so
// any byte may appear in it.
bool acceptable_credentials(std::string_view username, std::string_view password) {
  return !username.empty() && username.size() <= kMaxLoginBytes && !contains_control_character(username) &&
         !password.empty() && password.size() <= kMaxPasswordBytes;
}

// The service's own words for a refused sign-in, when its body says anything readable.
std::string refusal_message(std::string_view body) {
  auto document = parse_answer_document(body);
  // A body that is not one JSON document, or not an error record, falls back to this fixed refusal
  // text.
  if (!document) return "Неверный логин или пароль";
  auto refusal = read_error_response(*document);
  if (!refusal) return "Неверный логин или пароль";
  // errorMessage wins when present and non-null; for
  // {"error":"ForbiddenOperationException","errorMessage":null} the player sees the error name
  // itself.
  return refusal->error_message.value_or(refusal->error);
}

Json elyby_account_record(std::string access_token, const YggdrasilProfile& profile) {
  // Keys in ascending byte order.
  Json record = Json::object();
  record["access_token"] = std::move(access_token);
  record["authlib_injector_host"] = elyby_authlib_injector_root;
  record["refresh_token"] = nullptr;
  record["skin_source"] = "elyby";
  record["skin_url"] = fmt::format("{}/skins/{}.png", elyby_skin_origin, profile.name);
  record["type"] = "elyby";
  record["username"] = profile.name;
  record["uuid"] = profile.id;
  return record;
}

}  // namespace

Result<Json> elyby_login(std::string_view username, std::string_view password, const SignInTimeouts& timeouts) {
  if (!acceptable_credentials(username, password)) return fail(AppError::auth("Invalid Ely.by credentials"));
  // The agent block names the game; username and password go into the body exactly as the player
  // typed them.
  const Json body = {{"agent", {{"name", "Minecraft"}, {"version", 1}}}, {"username", username}, {"password", password}};
  const net::HttpClient client(sign_in_client_config(timeouts));
  auto answer = receive_capped_answer(
      client, post_request(service_url(elyby_auth_host, elyby_authenticate_path), json_content_type, to_compact_json(body)),
      "Ely.by");
  if (!answer) return fail(std::move(answer.error()));
  // The status is judged before the body is parsed, so a refusal never reaches read_auth_response.
  if (!is_success_status(answer->status)) return fail(AppError::auth(refusal_message(answer->body)));

  auto document = parse_answer_document(answer->body);
  if (!document) return fail(std::move(document.error()));
  auto signed_in = read_auth_response(*document);
  if (!signed_in) return fail(std::move(signed_in.error()));
  // The token must be non-empty and at most kMaxAccessTokenBytes, which is checked after the
  // record has been read.
  if (signed_in->access_token.empty() || signed_in->access_token.size() > kMaxAccessTokenBytes) {
    return fail(AppError::auth("Ely.by returned an invalid access token"));
  }
  // The credentials were accepted, but the account has no game profile yet.
  if (!signed_in->selected_profile) return fail(AppError::auth("На аккаунте нет профиля Minecraft (нужно создать)"));
  return elyby_account_record(std::move(signed_in->access_token), *signed_in->selected_profile);
}

}  // namespace qv::auth
