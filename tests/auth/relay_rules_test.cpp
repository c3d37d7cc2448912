/*
 * Table tests for small rule functions of the Ely.by relay and session code: checking the relay
 * origin, choosing the text shown for a relay error body, reading the relay's start-session
 * answer, and deciding when a token expiry calls for renewal. Each table pairs an input with the
 * expected value or the expected error display text.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/elyby_broker.h"
#include "auth/elyby_relay.h"
#include "auth/session_refresh.h"

namespace qv::auth {
namespace {

// Flattens a URL result to its text or its error display text so each case compares one string.
std::string outcome(const Result<net::Url>& url) { return url ? url->text() : url.error().display(); }

TEST(RelayOrigin, OnlyAPlainHttpsOriginServes) {
  const std::string unparsable = "Auth error: Неверный адрес сервиса авторизации Quorvane";
  const std::string not_plain = "Auth error: Сервис авторизации должен иметь HTTPS-адрес без пути и параметров";
  // Only https with a bare host and an optional port is accepted, with the host lowered and a
  // trailing slash added. A path, a query (even a bare ?), a fragment or userinfo gives not_plain;
  // a string with no scheme, or an empty one, does not parse at all.
  const std::pair<std::string, std::string> cases[] = {
      {"https://relay.example", "https://relay.example/"},
      {"https://Relay.Example:8443/", "https://relay.example:8443/"},
      {"http://relay.example", not_plain},
      {"https://relay.example/v1", not_plain},
      {"https://relay.example?", not_plain},
      {"https://relay.example/?a=b", not_plain},
      {"https://relay.example/#top", not_plain},
      {"https://user@relay.example", not_plain},
      {"https://:secret@relay.example", not_plain},
      {"relay.example", unparsable},
      {"", unparsable},
  };
  for (const auto& [origin, expected] : cases) EXPECT_EQ(outcome(relay_base_url(origin)), expected) << origin;
  ASSERT_TRUE(relay_base_url()) << "the build's own relay origin must pass";
}

TEST(RelayErrorMessage, ShowsTheRelaysShortTextOrAFixedOne) {
  const std::string fallback = "Сервис авторизации временно недоступен";
  // A string error of up to 256 characters is shown as it is, even when empty; 257 characters, a
  // non-string value, a missing key or a body that is not an object all give the fallback.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"error", std::string(256, 'e')}}, std::string(256, 'e')},
      {Json{{"error", std::string(257, 'e')}}, fallback},
      {Json{{"error", "Сессия не найдена"}}, "Сессия не найдена"},
      {Json{{"error", ""}}, ""},
      {Json{{"error", 404}}, fallback},
      {Json{{"error", nullptr}}, fallback},
      {Json::object(), fallback},
      {Json::array({"error"}), fallback},
      {Json("error"), fallback},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(relay_error_message(body), expected) << body.dump();
}

TEST(StartedSessionRules, TheStartAnswerMustBeTheWholeRecord) {
  // The extra x key shows that unknown fields are ignored when reading the start answer.
  const Json good = {{"authorization_url", "u"}, {"session_id", "s"}, {"poll_token", "p"}, {"expires_in", 30u}, {"x", 1}};
  ASSERT_TRUE(read_started_session(good));
  EXPECT_EQ(read_started_session(good)->expires_in, 30u);
  // Builds a copy of good with one key replaced, or removed when the value is a discarded Json,
  // and reads it back as "ok" or the error text.
  const auto with = [&](const char* key, Json value) {
    Json changed = good;
    if (value.is_discarded()) changed.erase(key);
    else changed[key] = std::move(value);
    auto read = read_started_session(changed);
    return read ? std::string("ok") : read.error().display();
  };
  EXPECT_EQ(with("poll_token", Json(Json::value_t::discarded)), "JSON error: missing field `poll_token`");
  // expires_in must be a non-negative integer; a negative value and a fraction are refused with
  // distinct messages.
  EXPECT_EQ(with("expires_in", -1), "JSON error: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(with("expires_in", 1.5), "JSON error: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(with("session_id", 7), "JSON error: invalid type: integer `7`, expected a string");
  auto not_object = read_started_session(Json::array());
  EXPECT_EQ(not_object.error().display(), "JSON error: invalid type: sequence, expected struct StartedSession");
}

TEST(TokenExpiry, RenewsWithinTheLastFiveMinutes) {
  // The window is inclusive: an expiry exactly 300 s ahead counts as soon and 301 s does not. No
  // expiry never renews, and both int64 extremes must still give the expected answer, so the
  // comparison must not overflow.
  const std::int64_t now = 1'700'000'000;
  EXPECT_FALSE(token_expires_soon(std::nullopt, now));
  EXPECT_FALSE(token_expires_soon(now + 301, now));
  EXPECT_TRUE(token_expires_soon(now + 300, now));
  EXPECT_TRUE(token_expires_soon(now - 10, now));
  EXPECT_TRUE(token_expires_soon(0, now));
  EXPECT_TRUE(token_expires_soon(std::numeric_limits<std::int64_t>::min(), now));
  EXPECT_FALSE(token_expires_soon(std::numeric_limits<std::int64_t>::max(), now));
}

}  // namespace
}  // namespace qv::auth
