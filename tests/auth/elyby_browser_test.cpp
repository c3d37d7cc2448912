/*
 * Tests elyby_browser_login through a relay on the test internet. It posts to the start address
 * and checks the session answer: authorization URL, session id, poll token and lifetime. It then
 * opens the page, polls the status address every 2 s with the poll token as bearer, and on
 * completion stores the account, keeping its tokens apart from the listed record. The injected
 * clock advances only through the injected pause, so deadlines of minutes run without sleeping.
 * Any refusal before the page opens must leave nothing opened, polled or stored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>

#include "auth/elyby_broker.h"
#include "elyby_routes.h"
#include "microsoft_routes.h"
#include "scratch_accounts.h"
#include "test_internet.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using test::Route;

// 1 MiB, the same answer cap the relay client applies.
constexpr std::size_t kCap = 1'048'576;

// A browser sign-in against the test internet's relay, with a fake clock that the
// 2-second pauses move on, and an opener that records what it was given.
class BrowserSignInTest : public ::testing::Test {
 protected:
  test::TestInternet internet;
  test::ScratchAccounts accounts;
  // Starts at the clock's epoch; only pause moves it.
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::string> opened;
  // Status requests sent when the page was opened.
  std::size_t status_requests_when_opened = 0;
  std::optional<std::string> open_failure;

  // Installs the default relay answers: a valid started session and a complete status. Tests
  // override single routes or queue answers ahead of them.
  BrowserSignInTest() { test::route_elyby_browser_sign_in(internet); }

  Result<Json> sign_in() {
    return elyby_browser_login(
        {.open_browser = [this](const net::Url& page) -> std::expected<void, std::string> {
           opened.push_back(page.text());
           // The count taken at opening time shows whether any status poll came before the page
           // opened.
           status_requests_when_opened = status_requests();
           if (open_failure) return std::unexpected(*open_failure);
           return {};
         },
         .clock = [this] { return now; },
         .pause =
             [this](std::chrono::milliseconds wait) {
               pauses.push_back(wait);
               // Advancing the fake clock by exactly the requested wait makes the deadline a count
               // of pauses.
               now += wait;
             },
         .timeouts = {.connect = 2s, .total = 5s},
         .store = &accounts.store});
  }
  std::string outcome() {
    auto answer = sign_in();
    return answer ? answer->dump() : answer.error().display();
  }
  // Counts requests to the default status address by host and path.
  std::size_t status_requests() const {
    const auto url = net::Url::parse(test::relay_status_url());
    return internet.request_count(url->host(), url->path());
  }
  // Changes one key of an otherwise valid start answer, so each case tests exactly that key.
  void start_with(const std::string& key, Json value) {
    Json started = test::started_session_answer();
    started[key] = std::move(value);
    internet.route(test::relay_start_url(), Route::text(started.dump()));
  }
};

TEST_F(BrowserSignInTest, StartsOpensPollsUntilCompleteAndStoresTheAccount) {
  // Queued answers are served in order before the route: two waiting answers, then the default
  // complete, give three polls with three 2 s pauses.
  internet.queue(test::relay_status_url(), Route::text("{}", 202));
  internet.queue(test::relay_status_url(), Route::text(R"({"status":"pending"})", 202));

  auto answer = sign_in();
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->dump(), Json({{"username", test::kElybyName}, {"uuid", test::kElybyProfileId}}).dump());

  EXPECT_EQ(opened, std::vector<std::string>{test::kAuthorizationUrl});
  EXPECT_EQ(status_requests_when_opened, 0u);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, 2s));
  const auto requests = internet.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/elyby/start");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_FALSE(requests[0].headers.contains("content-type"));
  EXPECT_FALSE(requests[0].headers.contains("authorization"));
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, std::string("/v1/elyby/status/") + test::kRelaySessionId);
    EXPECT_EQ(requests[i].headers.at("authorization"), std::string("Bearer ") + test::kRelayPollToken);
  }
  for (const auto& request : requests) {
    EXPECT_EQ(request.headers.at("accept"), "*/*");
    EXPECT_FALSE(request.headers.contains("user-agent"));
  }

  // The listed account is the relay account without either token; the tokens are reachable only
  // through token().
  Json stored = test::relay_account();
  stored.erase("access_token");
  stored.erase("refresh_token");
  ASSERT_EQ(accounts.listed().size(), 1u);
  EXPECT_EQ(nlohmann::json(accounts.listed()[0]), nlohmann::json(stored));
  EXPECT_EQ(accounts.token(test::kElybyProfileId, "access_token"), test::kElybyAccessToken);
  EXPECT_EQ(accounts.token(test::kElybyProfileId, "refresh_token"), test::kElybyRefreshToken);
}

TEST_F(BrowserSignInTest, ARefusedStartOpensNothing) {
  const std::string link = "Auth error: Сервис вернул неверную ссылку Ely.by";
  const std::string session = "Auth error: Сервис вернул некорректную сессию Ely.by";
  // The authorization URL must be https on account.ely.by with the default port, path /oauth2/v1
  // with no trailing slash, no user info, no fragment and a state parameter. Text that is not a
  // URL gives the `link` text and a wrong URL the `session` text. Session ids of 19 and 101
  // characters or with slashes are refused, as are a poll token with spaces and expires_in of 0 or
  // 601.
  const struct {
    const char* key;
    Json value;
    std::string expected;
  } cases[] = {
      {"authorization_url", "http://account.ely.by/oauth2/v1?state=s", session},
      {"authorization_url", "https://ely.by/oauth2/v1?state=s", session},
      {"authorization_url", "https://account.ely.by.evil.example/oauth2/v1?state=s", session},
      {"authorization_url", "https://account.ely.by:8443/oauth2/v1?state=s", session},
      {"authorization_url", "https://account.ely.by/oauth2/v1/?state=s", session},
      {"authorization_url", "https://me:pw@account.ely.by/oauth2/v1?state=s", session},
      {"authorization_url", "https://account.ely.by/oauth2/v1?state=s#frag", session},
      {"authorization_url", "https://account.ely.by/oauth2/v1?client_id=state", session},
      {"authorization_url", "javascript:alert(1)", session},
      {"authorization_url", "account.ely.by/oauth2/v1?state=s", link},
      {"session_id", std::string(19, 's'), session},
      {"session_id", std::string(101, 's'), session},
      {"session_id", "../../v1/elyby/refresh", session},
      {"poll_token", "poll token with spaces!", session},
      {"expires_in", 0, session},
      {"expires_in", 601, session},
      {"expires_in", -30, "JSON error: invalid value: integer `-30`, expected u64"},
      {"poll_token", nullptr, "JSON error: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    start_with(c.key, c.value);
    EXPECT_EQ(outcome(), c.expected) << c.key << " " << c.value.dump();
  }

  // A refusal with an error text passes that text on, 302 included, and the redirect is not
  // followed. An oversized declared length is refused before the 60 s body delay.
  const std::pair<Route, std::string> refusals[] = {
      {Route::text(R"({"error":"Слишком много попыток"})", 429), "Auth error: Слишком много попыток"},
      {Route::text(R"({"error":"x"})", 302), "Auth error: x"},
      {Route::text("<html>Bad gateway</html>", 502), "JSON error: expected value at line 1 column 1"},
      {Route::text(""), "JSON error: EOF while parsing a value at line 1 column 0"},
      {Route{.body = "{}", .declared_length = kCap + 1, .body_delay = 60s},
       "Auth error: Ответ сервиса авторизации слишком большой"},
  };
  for (const auto& [route, expected] : refusals) {
    internet.route(test::relay_start_url(), route);
    EXPECT_EQ(outcome(), expected);
  }
  // None of the refused starts opened the page, polled or stored anything.
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(status_requests(), 0u);
  EXPECT_EQ(accounts.listed(), Json::array());
}

TEST_F(BrowserSignInTest, TheBoundsOfTheStartAnswerPass) {
  // A 100-character id passes and is used verbatim in the status path, which is routed separately
  // here.
  const std::string session_id(100, '_');
  start_with("session_id", session_id);
  const std::string status_url = test::relay_address("/v1/elyby/status/" + session_id);
  internet.route(status_url, Route::text(test::complete_answer().dump()));
  EXPECT_EQ(outcome(), Json({{"username", test::kElybyName}, {"uuid", test::kElybyProfileId}}).dump());
  const auto url = net::Url::parse(status_url);
  EXPECT_EQ(internet.request_count(url->host(), url->path()), 1u);
}

TEST_F(BrowserSignInTest, ThePlayerHasFiveMinutesAtMost) {
  internet.route(test::relay_status_url(), Route::text("{}", 202));
  EXPECT_EQ(outcome(), "Auth error: Время ожидания входа Ely.by истекло");
  // 150 polls, each after a 2 s pause, fill 300 s, the five-minute limit.
  EXPECT_EQ(status_requests(), 150u);
  EXPECT_EQ(opened.size(), 1u);

  // A shorter relay session sets the deadline; an answer to the last poll still counts.
  start_with("expires_in", 30);
  const std::size_t before = status_requests();
  for (int i = 0; i < 14; ++i) internet.queue(test::relay_status_url(), Route::text("{}", 202));
  internet.queue(test::relay_status_url(), Route::text(test::complete_answer().dump()));
  EXPECT_EQ(outcome(), Json({{"username", test::kElybyName}, {"uuid", test::kElybyProfileId}}).dump());
  EXPECT_EQ(status_requests() - before, 15u);
}

TEST_F(BrowserSignInTest, EachPollAnswerEndsAsItShould) {
  const std::string unknown = "Auth error: Неизвестный ответ сервиса авторизации";
  const std::string wrong_type = "Auth error: Сервис вернул неверный тип аккаунта";
  Json microsoft = test::complete_answer();
  microsoft["account"]["type"] = "microsoft";
  Json untyped = test::complete_answer();
  untyped["account"].erase("type");
  Json bad_name = test::complete_answer();
  bad_name["account"]["username"] = "no spaces allowed";
  // Each answer ends the sign-in on its first poll. At status 200 "pending" is unknown, and so is
  // "COMPLETE", since the value is case-sensitive. A missing account and a null account get
  // different texts. Error texts over 256 characters are replaced by a general one, and an answer
  // of exactly the cap is still parsed.
  const struct {
    const char* what;
    Route route;
    std::string expected;
  } cases[] = {
      {"not finished", Route::text(R"({"status":"pending"})"), unknown},
      {"upper case", Route::text(R"({"status":"COMPLETE","account":{}})"), unknown},
      {"not an object", Route::text("[]"), unknown},
      {"no account", Route::text(R"({"status":"complete"})"), "Auth error: Сервис не вернул аккаунт Ely.by"},
      {"a null account", Route::text(R"({"status":"complete","account":null})"), wrong_type},
      {"a Microsoft account", Route::text(microsoft.dump()), wrong_type},
      {"an account without a type", Route::text(untyped.dump()), wrong_type},
      {"still waiting, no body", Route::text("", 202), "JSON error: EOF while parsing a value at line 1 column 0"},
      {"a refusal with a text", Route::text(R"({"error":"Сессия не найдена"})", 404), "Auth error: Сессия не найдена"},
      {"a refusal with a long text", Route::text(Json{{"error", std::string(257, 'e')}}.dump(), 410),
       "Auth error: Сервис авторизации временно недоступен"},
      {"a refusal in HTML", Route::text("<html>oops</html>", 500), "JSON error: expected value at line 1 column 1"},
      {"an answer above the cap", Route::text(test::json_object_of_size("", kCap + 1)),
       "Auth error: Ответ сервиса авторизации слишком большой"},
      {"an answer of exactly the cap", Route::text(test::json_object_of_size(R"("status":"complete")", kCap)),
       "Auth error: Сервис не вернул аккаунт Ely.by"},
      {"an account the store refuses", Route::text(bad_name.dump()),
       "Storage error: Account has an invalid username"},
  };
  for (const auto& c : cases) {
    internet.route(test::relay_status_url(), c.route);
    const std::size_t before = status_requests();
    EXPECT_EQ(outcome(), c.expected) << c.what;
    // Exactly one poll per case proves none of these answers leads to a retry.
    EXPECT_EQ(status_requests() - before, 1u) << c.what;
  }
  EXPECT_EQ(accounts.listed(), Json::array());
  EXPECT_FALSE(accounts.token(test::kElybyProfileId, "access_token"));
}

TEST_F(BrowserSignInTest, ATransportFailureEndsTheSignInWithoutRetry) {
  for (int i = 0; i < 4; ++i) internet.queue(test::relay_status_url(), Route::text("{}", 202));
  // After four waiting answers the connection drops with no body bytes against a declared 100. The
  // sign-in ends with a network error on the fifth poll instead of polling again.
  internet.route(test::relay_status_url(), Route{.body = "{}", .declared_length = 100, .drop_after = 0});
  const std::string failure = outcome();
  EXPECT_TRUE(failure.starts_with("Network error: ")) << failure;
  EXPECT_EQ(status_requests(), 5u);
  EXPECT_EQ(accounts.listed(), Json::array());
}

TEST_F(BrowserSignInTest, ABrowserThatDoesNotOpenEndsTheSignIn) {
  open_failure = "no browser";
  // The opener's own failure text is appended, and no poll follows.
  EXPECT_EQ(outcome(), "Auth error: Не удалось открыть браузер: no browser");
  EXPECT_EQ(status_requests(), 0u);
}

}  // namespace
}  // namespace qv::auth
