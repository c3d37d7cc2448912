/*
 * Tests Ely.by sign-in through elyby_login against the test network. The fixture routes the
 * authenticate URL to a success answer, and single tests reroute it to refusals, malformed bodies
 * or oversized bodies. The outcome helper turns each result into "ok" or the error's display text,
 * so tables of cases compare plain strings. Logged requests and request counts read back from
 * TestInternet show what went on the wire, including that refused credentials never reach it and
 * that a redirect is not followed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>

#include "auth/elyby.h"
#include "elyby_routes.h"
#include "microsoft_routes.h"
#include "scratch_accounts.h"
#include "test_internet.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using test::Route;

// Response size cap in bytes; the size cases below probe one byte above it and exactly at it.
constexpr std::size_t kCap = 1'048'576;
// With a 5 s total, the 60 s body delays below can only give too_large if that answer is decided
// from the declared length before the body arrives.
const SignInTimeouts kQuick{.connect = 2s, .total = 5s};

class ElybyLoginTest : public ::testing::Test {
 protected:
  test::TestInternet internet;

  // Every test starts with the success route installed; tests needing another answer replace it by
  // routing the same URL again.
  ElybyLoginTest() { internet.route(test::kElybyAuthenticateUrl, Route::text(test::elyby_auth_answer().dump())); }

  // The defaults are valid credentials, so a case that changes only the route isolates the effect
  // of the answer.
  std::string outcome(std::string_view username = "player@ely.by", std::string_view password = "secret") {
    auto record = elyby_login(username, password, kQuick);
    // Collapsing success to "ok" lets one string column hold both success and error expectations.
    return record ? "ok" : record.error().display();
  }
  // Counts only requests to the authenticate path on authserver.ely.by, so requests to any other
  // host or path leave it unchanged.
  std::size_t sent() const { return internet.request_count("authserver.ely.by", "/auth/authenticate"); }
};

TEST_F(ElybyLoginTest, OneAuthenticateRequestGivesARecordTheStoreAccepts) {
  // The username keeps its surrounding spaces and the password holds $, a space, a non-ASCII
  // letter and a quote, so the body check shows both are sent verbatim, with only JSON escaping,
  // not trimmed.
  auto record = elyby_login("  player@ely.by ", "pa$$ wörd\"", kQuick);
  ASSERT_TRUE(record) << record.error().display();
  // Comparing dumps checks the exact key set and values; a direct sign-in gives a null
  // refresh_token.
  EXPECT_EQ(record->dump(), Json({{"access_token", test::kElybyAccessToken},
                                  {"authlib_injector_host", "https://account.ely.by/api/authlib-injector/"},
                                  {"refresh_token", nullptr},
                                  {"skin_source", "elyby"},
                                  {"skin_url", "https://skinsystem.ely.by/skins/Ely_Player.png"},
                                  {"type", "elyby"},
                                  {"username", test::kElybyName},
                                  {"uuid", test::kElybyProfileId}})
                                .dump());

  const auto requests = internet.requests();
  // Exactly one request is logged, so the sign-in makes no follow-up call.
  ASSERT_EQ(requests.size(), 1u);
  const test::LoggedRequest& sent = requests.front();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body,
            R"({"agent":{"name":"Minecraft","version":1},"username":"  player@ely.by ","password":"pa$$ wörd\""})");
  EXPECT_EQ(sent.headers.at("content-type"), "application/json");
  EXPECT_EQ(sent.headers.at("accept"), "*/*");
  EXPECT_FALSE(sent.headers.contains("user-agent"));

  // The page saves the record as answered; the token goes to the credential store.
  test::ScratchAccounts accounts;
  ASSERT_TRUE(save_account(accounts.store, *record));
  EXPECT_EQ(accounts.token(test::kElybyProfileId, "access_token"), test::kElybyAccessToken);
  // The serialized listing must not contain the token anywhere, showing it was kept only in the
  // credential store.
  EXPECT_EQ(accounts.listed().dump().find(test::kElybyAccessToken), std::string::npos);
}

TEST_F(ElybyLoginTest, CredentialsOutsideTheRulesAreRefusedBeforeAnyRequest) {
  // Every refused case fails with this one message, whatever rule it breaks.
  const std::string refused = "Auth error: Invalid Ely.by credentials";
  // Boundaries: a 254-byte username passes and 255 fails; a 1024-byte password passes and 1025
  // fails; empty fields are refused, as are a tab, a newline, U+0085 or DEL in the username.
  const struct {
    std::string username, password, expected;
  } cases[] = {
      {std::string(254, 'l'), "p", "ok"},
      {"l", std::string(1024, 'p'), "ok"},
      {std::string(255, 'l'), "p", refused},
      {"", "p", refused},
      {"a\tb", "p", refused},
      {"a\nb", "p", refused},
      {"a\u0085b", "p", refused},
      {"a\x7f", "p", refused},
      {"l", std::string(1025, 'p'), refused},
      {"l", "", refused},
  };
  // Only accepted cases may reach the network, so the final count proves refusals happen before
  // anything is sent.
  std::size_t expected_requests = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.username, c.password), c.expected) << c.username.size() << " " << c.password.size();
    if (c.expected == "ok") ++expected_requests;
  }
  EXPECT_EQ(sent(), expected_requests);
}

TEST_F(ElybyLoginTest, EachAnswerGivesItsText) {
  // Shown when a refusal cannot be read as a string error class with an optional string message:
  // HTML, an empty body, numeric fields or a redirect. A null message falls back to the class,
  // while an empty string message is shown empty.
  const std::string wrong = "Auth error: Неверный логин или пароль";
  const std::string no_profile = "Auth error: На аккаунте нет профиля Minecraft (нужно создать)";
  const std::string bad_token = "Auth error: Ely.by returned an invalid access token";
  const std::string too_large = "Auth error: Ely.by response is too large";
  // A valid selectedProfile fragment (doubled braces are fmt escapes), spliced into bodies that
  // should fail only on their token or size.
  const std::string profile = fmt::format(R"("selectedProfile":{{"id":"{}","name":"{}"}})", test::kElybyProfileId,
                                          test::kElybyName);
  // The size cases: a declared length over the cap fails from the header alone, for a success and
  // a refusal status alike; a chunked body over the cap fails while being read; a body of exactly
  // the cap still signs in. An 8193-byte token is refused like an empty one.
  const struct {
    const char* what;
    Route route;
    std::string expected;
  } cases[] = {
      {"wrong password",
       test::elyby_refusal("Invalid credentials. Invalid nickname or password."),
       "Auth error: Invalid credentials. Invalid nickname or password."},
      {"two-factor required",
       test::elyby_refusal("Account protected with two factor auth."),
       "Auth error: Account protected with two factor auth."},
      {"an empty message is shown as it is", Route::text(R"({"error":"E","errorMessage":""})", 403), "Auth error: "},
      {"only the error class", Route::text(R"({"error":"ForbiddenOperationException"})", 403),
       "Auth error: ForbiddenOperationException"},
      {"a null message", Route::text(R"({"error":"E","errorMessage":null})", 403), "Auth error: E"},
      {"an HTML page", Route::text("<html>Forbidden</html>", 403), wrong},
      {"an empty body", Route::text("", 403), wrong},
      {"an error class as a number", Route::text(R"({"error":5,"errorMessage":"m"})", 403), wrong},
      {"a message as a number", Route::text(R"({"error":"E","errorMessage":5})", 403), wrong},
      {"a redirect is not followed", Route::redirect("https://ely.by/elsewhere"), wrong},
      {"no profile", Route::text(R"({"accessToken":"t"})"), no_profile},
      {"a null profile", Route::text(R"({"accessToken":"t","selectedProfile":null})"), no_profile},
      {"an empty token", Route::text(fmt::format(R"({{"accessToken":"",{}}})", profile)), bad_token},
      {"a token of 8193 bytes", Route::text(fmt::format(R"({{"accessToken":"{}",{}}})", std::string(8193, 't'), profile)),
       bad_token},
      {"a profile without its name", Route::text(R"({"accessToken":"t","selectedProfile":{"id":"x"}})"),
       "JSON error: missing field `name`"},
      {"a success that is not JSON", Route::text("<html>ok</html>"), "JSON error: expected value at line 1 column 1"},
      {"a declared length above the cap", Route{.body = "{}", .declared_length = kCap + 1, .body_delay = 60s},
       too_large},
      {"a refusal above the cap", Route{.status = 403, .body = "{}", .declared_length = kCap + 1, .body_delay = 60s},
       too_large},
      {"a streamed body above the cap",
       Route{.body = test::json_object_of_size(R"("accessToken":"t")", kCap + 1), .chunked = true}, too_large},
      {"a body of exactly the cap", Route::text(test::json_object_of_size(R"("accessToken":"t",)" + profile, kCap)),
       "ok"},
  };
  // Each case replaces the route in place, so requests accumulate across cases; only the result
  // text is checked per case.
  for (const auto& c : cases) {
    internet.route(test::kElybyAuthenticateUrl, c.route);
    EXPECT_EQ(outcome(), c.expected) << c.what;
  }
  // The redirect case pointed at ely.by/elsewhere; no request there shows the client did not
  // follow it.
  EXPECT_EQ(internet.request_count("ely.by", "/elsewhere"), 0u);
}

}  // namespace
}  // namespace qv::auth
