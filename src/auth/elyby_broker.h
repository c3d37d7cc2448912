#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "auth/elyby_relay.h"
#include "auth/sign_in_client.h"
#include "core/app_error.h"
#include "core/json.h"
#include "net/url.h"
#include "storage/account_store.h"

namespace qv::auth {

// The relay's answer to a start request.
struct StartedSession {
  std::string authorization_url;
  std::string session_id;
  std::string poll_token;
  std::uint64_t expires_in = 0;
};

// The start answer read as a StartedSession; Json naming the key or the type when it is
// not one.
Result<StartedSession> read_started_session(const Json& body);

// The parsed authorization page, once it is the Ely.by account service's https page
// "/oauth2/v1" with a `state` parameter, no port, user info or fragment, and the
// session id, poll token and lifetime keep their bounds. Auth "Сервис вернул неверную
// ссылку Ely.by" when the address does not parse, "Сервис вернул некорректную сессию
// Ely.by" for any other broken rule.
Result<net::Url> validate_started_session(const StartedSession& session);

// What a browser sign-in talks to; tests put their own clock, pause and opener in.
struct BrowserSignIn {
  // Shows the authorization page in the player's browser; the opener's error text on failure.
  std::function<std::expected<void, std::string>(const net::Url& page)> open_browser;
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
  };
  SignInTimeouts timeouts = {};
  std::string_view relay_origin = elyby_relay_origin;
  // Where the finished account is saved; the launcher's own store when unset.
  const AccountStore* store = nullptr;
};

// Starts a relay session, opens the Ely.by authorization page and polls the relay every
// 2 seconds (for at most 5 minutes) until the player has finished; saves the finished
// account and answers only its {uuid, username}.
Result<Json> elyby_browser_login(const BrowserSignIn& with);

}  // namespace qv::auth
