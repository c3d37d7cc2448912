/*
 * Renews and checks Ely.by sessions. refresh_elyby_session posts the refresh token to the relay.
 * It accepts an "elyby" account only when its uuid string matches the stored one and it carries a
 * string access_token, and returns that account unsaved. validate_elyby_session asks the
 * authentication server's validate endpoint and reads only the response status.
 */
#include "auth/elyby_services.h"
#include "auth/session_refresh.h"
#include "net/body_part.h"
#include "storage/account_tokens.h"

namespace qv::auth {
namespace {

constexpr std::size_t kMaxAccessTokenBytes = 8192;

// Keeps the status and stops the transfer there: the body is never read.
class StatusOnly final : public net::BodyPart {
 public:
  // Failing here makes the client stop after the head, so no body byte is read and the status
  // stays behind in the field.
  Result<void> on_head(const net::ResponseHead& head) override {
    status = head.status;
    return fail(AppError::message("status taken"));
  }
  int status = 0;
};

// Non-string members count as absent, so a numeric uuid or token fails like a missing one.
const Json* text_member(const Json& record, std::string_view key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? &*found : nullptr;
}

}  // namespace

Result<Json> refresh_elyby_session(std::string_view stored_uuid, std::string_view refresh_token,
                                   const SignInTimeouts& timeouts, std::string_view relay_origin) {
  const net::HttpClient client(sign_in_client_config(timeouts));
  auto origin = relay_base_url(relay_origin);
  if (!origin) return fail(std::move(origin.error()));
  auto url = relay_url(*origin, relay_refresh_path);
  if (!url) return fail(std::move(url.error()));
  const Json body = {{"refresh_token", refresh_token}};
  auto answer = read_relay_response(client, post_request(std::move(*url), json_content_type, to_compact_json(body)));
  if (!answer) return fail(std::move(answer.error()));
  if (!is_success_status(answer->status)) return fail(AppError::auth(relay_error_message(answer->body)));

  const Json& reply = answer->body;
  const auto account = reply.is_object() ? reply.find("account") : reply.end();
  // value() yields null for an absent type, which never equals "elyby".
  if (account == reply.end() || !account->is_object() || account->value("type", Json()) != "elyby") {
    return fail(AppError::auth("Сервис не вернул аккаунт Ely.by"));
  }
  // The renewed session must stay the player's own, uuid byte for byte.
  const Json* uuid = text_member(*account, "uuid");
  // A uuid that differs in any byte, letter case included, refuses the renewal.
  if (!uuid || uuid->get_ref<const std::string&>() != stored_uuid) {
    return fail(AppError::auth("Ely.by вернул другой профиль при обновлении сессии"));
  }
  if (!text_member(*account, "access_token")) return fail(AppError::auth("Ely.by не вернул токен доступа"));
  return *account;
}

bool validate_elyby_session(std::string_view access_token, const SignInTimeouts& timeouts) {
  // Oversized or placeholder tokens answer false without any request.
  if (access_token.size() > kMaxAccessTokenBytes || !non_placeholder_token(std::string(access_token))) return false;
  const net::HttpClient client(sign_in_client_config(timeouts));
  const Json body = {{"accessToken", access_token}};
  // send's own result is discarded because StatusOnly always fails it; a transfer that never
  // reaches a head leaves status 0, which reads as not valid.
  StatusOnly status;
  (void)client.send(post_request(service_url(elyby_auth_host, elyby_validate_path), json_content_type,
                                 to_compact_json(body)),
                    {&status});
  return is_success_status(status.status);
}

}  // namespace qv::auth
