/*
 * Runs the Ely.by browser sign-in through the relay. start_session posts an empty start request,
 * reads a StartedSession and validates its authorization page. elyby_browser_login opens that
 * page, sets a deadline from the session lifetime, and wait_for_player polls the status URL with
 * the poll token as a bearer credential. finished_account then requires a "complete" status and an
 * "elyby" account. The account is saved before anything is returned, and the answer carries only
 * username and uuid. Clock, pause and browser opener come from BrowserSignIn, so every wait runs
 * on the caller's time source.
 */
#include "auth/elyby_broker.h"

#include <algorithm>
#include <fmt/format.h>

#include "auth/answer_fields.h"
#include "auth/elyby_services.h"
#include "auth/url_parts.h"
#include "storage/account_service.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;

// kPollInterval is the pause before every status request; kMaxWait caps the session lifetime the
// relay offers.
constexpr std::chrono::milliseconds kPollInterval = 2s;
constexpr std::chrono::seconds kMaxWait = 300s;
constexpr std::size_t kMinSessionTextBytes = 20;
constexpr std::size_t kMaxSessionTextBytes = 100;
constexpr std::uint64_t kMaxLifetimeSeconds = 600;
// The relay's HTTP 202 means the player has not finished yet.
constexpr int kStillWaiting = 202;

// Only ASCII letters, digits, '_' and '-' pass; the session id is appended to the status path and
// the poll token to an Authorization header, so nothing else may reach either.
bool is_session_text_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// An explicit port passes only when it is 443; the state parameter must exist, but its value is
// not checked.
bool is_authorization_page(const net::Url& page) {
  const auto query = url_query(page);
  return page.scheme() == "https" && page.host() == elyby_account_host &&
         (!page.port() || *page.port() == 443) && page.path() == elyby_authorization_path && page.user().empty() &&
         !page.has_password() && !has_fragment(page) && query && query_has_parameter(*query, "state");
}

// Bounds are inclusive: 20 and 100 bytes both pass, 19 and 101 fail.
bool has_session_length(std::string_view text) {
  return text.size() >= kMinSessionTextBytes && text.size() <= kMaxSessionTextBytes;
}

// A started session with its checked authorization page.
struct Started {
  StartedSession session;
  net::Url page;
};

// The relay's status is judged before its body is read as a session, and the session is validated
// before it is returned, so callers only ever get a checked page.
Result<Started> start_session(const net::HttpClient& client, const net::Url& origin) {
  auto start_url = relay_url(origin, relay_start_path);
  if (!start_url) return fail(std::move(start_url.error()));
  // An empty POST: the empty header line stops curl from adding a form content type.
  auto answer = read_relay_response(
      client, net::Request{.url = std::move(*start_url), .method = "POST", .headers = {"Content-Type:"}});
  if (!answer) return fail(std::move(answer.error()));
  if (!is_success_status(answer->status)) return fail(AppError::auth(relay_error_message(answer->body)));
  auto session = read_started_session(answer->body);
  if (!session) return fail(std::move(session.error()));
  auto page = validate_started_session(*session);
  if (!page) return fail(std::move(page.error()));
  return Started{std::move(*session), std::move(*page)};
}

// Polls until the relay answers anything but "still waiting": that body, or the failure.
Result<Json> wait_for_player(const net::HttpClient& client, const net::Url& origin, const StartedSession& session,
                             std::chrono::steady_clock::time_point deadline, const BrowserSignIn& with) {
  // A session id of "Ab3_xyz…" resolves against the origin to "/v1/elyby/status/Ab3_xyz…"; the
  // request is built once and reused by every poll.
  auto status_url = relay_url(origin, fmt::format("{}{}", relay_status_path, session.session_id));
  if (!status_url) return fail(std::move(status_url.error()));
  const net::Request status_request{.url = std::move(*status_url),
                                    .headers = {fmt::format("Authorization: Bearer {}", session.poll_token)}};
  // The deadline is checked only before each pause, so the last poll can end up to one interval
  // plus one request after it.
  for (;;) {
    if (with.clock() >= deadline) return fail(AppError::auth("Время ожидания входа Ely.by истекло"));
    with.pause(kPollInterval);
    auto answer = read_relay_response(client, status_request);
    if (!answer) return fail(std::move(answer.error()));
    // Besides 202, any other success status ends the loop with its body, which finished_account
    // then judges.
    if (answer->status == kStillWaiting) continue;
    if (!is_success_status(answer->status)) return fail(AppError::auth(relay_error_message(answer->body)));
    return std::move(answer->body);
  }
}

// The finished account of a final answer.
Result<Json> finished_account(const Json& body) {
  // find is only called on an object; other JSON values take end() so the same check rejects them.
  const auto status = body.is_object() ? body.find("status") : body.end();
  if (!body.is_object() || status == body.end() || *status != "complete") {
    return fail(AppError::auth("Неизвестный ответ сервиса авторизации"));
  }
  const auto account = body.find("account");
  if (account == body.end()) return fail(AppError::auth("Сервис не вернул аккаунт Ely.by"));
  const auto type = account->is_object() ? account->find("type") : account->end();
  if (!account->is_object() || type == account->end() || *type != "elyby") {
    return fail(AppError::auth("Сервис вернул неверный тип аккаунта"));
  }
  return *account;
}

// A missing member comes back as JSON null rather than an error, so the answer always has both
// keys.
Json copied_member(const Json& account, std::string_view key) {
  const auto found = account.find(key);
  return found == account.end() ? Json(nullptr) : *found;
}

}  // namespace

// All four keys are required; FieldReads reports the first one that is missing or of the wrong
// type.
Result<StartedSession> read_started_session(const Json& body) {
  if (auto is_record = require_record(body, "struct StartedSession"); !is_record) return fail(is_record.error());
  StartedSession session;
  FieldReads reads;
  reads.take(session.authorization_url, required_string(body, "authorization_url"));
  reads.take(session.session_id, required_string(body, "session_id"));
  reads.take(session.poll_token, required_string(body, "poll_token"));
  reads.take(session.expires_in, required_u64(body, "expires_in"));
  return reads.finish(std::move(session));
}

// A parse failure is told apart: text that is still an address of some kind counts as a broken
// session, and only unreadable text gets the "wrong link" message.
Result<net::Url> validate_started_session(const StartedSession& session) {
  const AppError broken_session = AppError::auth("Сервис вернул некорректную сессию Ely.by");
  auto page = net::Url::parse(session.authorization_url);
  // An address of another scheme, or one a browser reads another way, is an address all the same, only not the page.
  if (!page && (has_non_special_scheme(session.authorization_url) ||
                net::browsers_read_differently(session.authorization_url)))
    return fail(broken_session);
  if (!page) return fail(AppError::auth("Сервис вернул неверную ссылку Ely.by"));
  // Besides the page checks, expires_in must lie from 1 to 600 seconds and both texts must keep
  // the length and character rules.
  const bool valid = is_authorization_page(*page) && has_session_length(session.session_id) &&
                     has_session_length(session.poll_token) && std::ranges::all_of(session.session_id, is_session_text_char) &&
                     std::ranges::all_of(session.poll_token, is_session_text_char) && session.expires_in >= 1 &&
                     session.expires_in <= kMaxLifetimeSeconds;
  if (!valid) return fail(broken_session);
  return std::move(*page);
}

Result<Json> elyby_browser_login(const BrowserSignIn& with) {
  // The origin is checked before any connection is made, and one client serves both the start
  // request and every poll.
  auto origin = relay_base_url(with.relay_origin);
  if (!origin) return fail(std::move(origin.error()));
  const net::HttpClient client(sign_in_client_config(with.timeouts));
  auto started = start_session(client, *origin);
  if (!started) return fail(std::move(started.error()));

  // A failed opener ends the sign-in with its own error text; the relay session is left to expire
  // on its own.
  if (auto opened = with.open_browser(started->page); !opened) {
    return fail(AppError::auth(fmt::format("Не удалось открыть браузер: {}", opened.error())));
  }
  // A lifetime of 600 gives min(600, 300) = 300 seconds of waiting; 120 gives 120.
  const auto lifetime = std::chrono::seconds(std::min<std::uint64_t>(started->session.expires_in, kMaxWait.count()));
  const auto deadline = with.clock() + lifetime;

  auto body = wait_for_player(client, *origin, started->session, deadline, with);
  if (!body) return fail(std::move(body.error()));
  auto account = finished_account(*body);
  if (!account) return fail(std::move(account.error()));
  // An explicit store takes priority; without one, the one-argument save_account is used.
  auto saved = with.store ? save_account(*with.store, *account) : save_account(*account);
  if (!saved) return fail(std::move(saved.error()));
  // Keys in ascending byte order; never a token.
  Json answer = Json::object();
  // Only these two members are copied out, so the access token never leaves this function.
  answer["username"] = copied_member(*account, "username");
  answer["uuid"] = copied_member(*account, "uuid");
  return answer;
}

}  // namespace qv::auth
