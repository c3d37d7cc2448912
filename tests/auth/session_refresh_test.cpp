/*
 * Tests settle_account_session, which takes a launch's account record and access token and returns
 * the token to launch with, renewing or validating it on the way. One table of rows covers
 * Microsoft, Ely.by, offline and unknown account types across expiry and token states. Each row
 * seeds a scratch store, routes network answers, settles, then checks the outcome, the exact
 * sequence of requests and whether the store changed. The fixture tests after it inspect the
 * bodies and headers of the renewal requests and check that a renewal merges into the stored
 * record without losing later edits.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <algorithm>
#include <functional>

#include "auth/session_refresh.h"
#include "elyby_routes.h"
#include "microsoft_routes.h"
#include "scratch_accounts.h"
#include "test_internet.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using test::Route;

// A fixed clock; every expiry in the rows is set relative to it.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr const char* kOldMicrosoftToken = "ms-old-access-token";
constexpr const char* kMicrosoftUuid = test::kProfileId;
constexpr const char* kElybyUuid = test::kElybyProfileId;

// Requests are named as host plus target, matching how the settlement test builds its list of
// requests.
const std::string kMsToken = "login.live.com/oauth20_token.srf";
// A full Microsoft renewal: the refresh grant, then the Xbox user, XSTS, Minecraft login and
// profile requests, in this order.
const std::vector<std::string> kMicrosoftChain = {kMsToken, "user.auth.xboxlive.com/user/authenticate",
                                                  "xsts.auth.xboxlive.com/xsts/authorize",
                                                  "api.minecraftservices.com/authentication/login_with_xbox",
                                                  "api.minecraftservices.com/minecraft/profile"};
const std::string kValidate = "authserver.ely.by/auth/validate";
// Derives host plus path from relay_refresh_url, so the expectation follows whatever that URL is.
std::string relay_refresh() {
  const auto url = net::Url::parse(test::relay_refresh_url());
  return url->host() + url->path();
}

// A stored Microsoft record carries no tokens; passing nullopt leaves expires_at out, which is the
// no-expiry case.
Json microsoft_record(std::optional<std::int64_t> expires_at) {
  Json record = {{"uuid", kMicrosoftUuid}, {"username", "Notch"}, {"type", "microsoft"}, {"skin_model", "classic"}};
  if (expires_at) record["expires_at"] = *expires_at;
  return record;
}

// Starts from the relay's account shape and strips its tokens to match a stored record; expires_at
// is set or erased to control renewal.
Json elyby_record(std::optional<std::int64_t> expires_at) {
  Json record = test::relay_account();
  record.erase("access_token");
  record.erase("refresh_token");
  if (expires_at) record["expires_at"] = *expires_at;
  else record.erase("expires_at");
  return record;
}

Json offline_record() {
  return {{"uuid", "5627dd98e6be3c21b8a8e92344183641"}, {"username", "Steve"}, {"type", "offline"}};
}

// The relay's success body wraps the account under an account key.
Json relay_answer(Json account) { return Json{{"account", std::move(account)}}; }

struct Row {
  const char* what;
  Json record;                // as stored, without tokens
  std::string access_token;   // as the launch hands it over
  // A token put in the credential store before settling; nullopt stores none.
  std::optional<std::string> stored_access;
  std::optional<std::string> stored_refresh;
  // Installs the network answers this row needs.
  std::function<void(test::TestInternet&)> routes;
  std::string expected;  // the token, or the error's display text (a prefix when it ends in ": ")
  // Every request expected, in order, as host plus target.
  std::vector<std::string> requests;
  // Whether the listing or either stored token must differ after settling.
  bool saved;
};

void microsoft_ok(test::TestInternet& internet) { test::route_microsoft_sign_in(internet); }
// The token endpoint answers invalid_grant, so the renewal stops at its first request.
void microsoft_refused(test::TestInternet& internet) {
  test::route_microsoft_sign_in(internet);
  internet.route(test::kTokenUrl,
                 Route::text(R"({"error":"invalid_grant","error_description":"The refresh token has expired."})", 400));
}
// Every step succeeds but the profile has another id, so the renewed tokens belong to a different
// account and must be refused.
void microsoft_other_profile(test::TestInternet& internet) {
  test::route_microsoft_sign_in(internet);
  Json profile = test::profile_answer();
  profile["id"] = "853c80ef3c3749fdaa49938b674adae6";
  internet.route(test::kProfileUrl, Route::text(profile.dump()));
}
// Validate answers 204 with an empty body, which settlement takes as valid.
void ely_valid(test::TestInternet& internet) { internet.route(test::kElybyValidateUrl, Route::text("", 204)); }
// Routes a valid validation together with the given relay refresh answer and status.
std::function<void(test::TestInternet&)> relay_gives(Json body, int status = 200) {
  return [body = std::move(body), status](test::TestInternet& internet) {
    ely_valid(internet);
    internet.route(test::relay_refresh_url(), Route::text(body.dump(), status));
  };
}
Json renewed_account() { return test::relay_account(test::kRenewedElybyAccessToken, test::kRenewedElybyRefreshToken); }
// A renewed account with one key replaced, or removed when the value is discarded.
Json renewed_with(const char* key, Json value) {
  Json account = renewed_account();
  if (value.is_discarded()) account.erase(key);
  else account[key] = std::move(value);
  return account;
}

std::vector<Row> rows() {
  // Microsoft rows: with more than 300 s left or no expiry the token is used with no request;
  // within 300 s it is renewed through the whole chain and saved; a refused renewal, or one for
  // another profile, keeps the old token while it is unexpired but gives ms_expired once it has
  // expired, as does an expired record with no refresh token. A refresh token of 8193 bytes is
  // never sent.
  const std::string ms_expired =
      "Auth error: Сессия Microsoft устарела. Не удалось обновить токен — пожалуйста, выполните повторный вход в аккаунт.";
  // A launch token of "***" is not used: with an expiry of 0 a refresh is tried, and when it is
  // refused the token already in the store is returned, or ms_missing when there is none.
  const std::string ms_missing =
      "Auth error: Токен доступа Microsoft отсутствует. Пожалуйста, выполните повторный вход в аккаунт.";
  // Ely.by rows: the token that is used gets validated, and a refused or too slow validation gives
  // ely_invalid. An expiring token is first renewed through the relay; a relay failure is returned
  // with no validation request. A launch token of "0" takes the stored one, or fails with no
  // request when none is stored.
  const std::string ely_invalid =
      "Auth error: Сессия Ely.by устарела или недействительна. Пожалуйста, войдите в аккаунт заново.";
  // Offline and unknown-type rows route nothing; the offline record keeps its launch token with no
  // request.
  const auto nothing = [](test::TestInternet&) {};
  // A discarded Json marks a key for removal rather than a value to set.
  const auto discard = Json(Json::value_t::discarded);
  const std::string ms_refresh = test::kMicrosoftRefreshToken;
  const std::string ely_refresh = test::kElybyRefreshToken;
  const std::string ely_token = test::kElybyAccessToken;
  return {
      {"microsoft, an hour left: no request", microsoft_record(kNow + 3600), kOldMicrosoftToken, {}, ms_refresh,
       microsoft_ok, kOldMicrosoftToken, {}, false},
      {"microsoft, no expiry: no request", microsoft_record(std::nullopt), kOldMicrosoftToken, {}, ms_refresh,
       microsoft_ok, kOldMicrosoftToken, {}, false},
      {"microsoft, 250 s left: renewed, chained and saved", microsoft_record(kNow + 250), kOldMicrosoftToken, {},
       ms_refresh, microsoft_ok, test::kMinecraftAccessToken, kMicrosoftChain, true},
      {"microsoft, expired: renewed", microsoft_record(kNow - 10), kOldMicrosoftToken, {}, ms_refresh, microsoft_ok,
       test::kMinecraftAccessToken, kMicrosoftChain, true},
      {"microsoft, 250 s left, refresh refused: the old token", microsoft_record(kNow + 250), kOldMicrosoftToken, {},
       ms_refresh, microsoft_refused, kOldMicrosoftToken, {kMsToken}, false},
      {"microsoft, expired, refresh refused", microsoft_record(kNow - 10), kOldMicrosoftToken, {}, ms_refresh,
       microsoft_refused, ms_expired, {kMsToken}, false},
      {"microsoft, expired, no refresh token", microsoft_record(kNow - 10), kOldMicrosoftToken, {}, {}, microsoft_ok,
       ms_expired, {}, false},
      {"microsoft, refresh token of 8193 bytes: no request", microsoft_record(kNow + 250), kOldMicrosoftToken, {},
       std::string(8193, 'r'), microsoft_ok, kOldMicrosoftToken, {}, false},
      {"microsoft, placeholder token: the stored one", microsoft_record(0), "***", "ms-stored-token", ms_refresh,
       microsoft_refused, "ms-stored-token", {kMsToken}, false},
      {"microsoft, placeholder token, none stored", microsoft_record(0), "***", {}, ms_refresh, microsoft_refused,
       ms_missing, {kMsToken}, false},
      {"microsoft, renewal for another profile: refused, the old token", microsoft_record(kNow + 250),
       kOldMicrosoftToken, {}, ms_refresh, microsoft_other_profile, kOldMicrosoftToken, kMicrosoftChain, false},
      {"microsoft, expired, renewal for another profile", microsoft_record(kNow - 10), kOldMicrosoftToken, {},
       ms_refresh, microsoft_other_profile, ms_expired, kMicrosoftChain, false},

      {"ely.by, no expiry: validated", elyby_record(std::nullopt), ely_token, {}, ely_refresh, ely_valid, ely_token,
       {kValidate}, false},
      {"ely.by, validation refused", elyby_record(std::nullopt), ely_token, {}, ely_refresh,
       [](test::TestInternet& internet) {
         // A 403 from validate ends settlement with an error instead of falling back to the old
         // token.
         internet.route(test::kElybyValidateUrl, Route::text(R"({"error":"ForbiddenOperationException"})", 403));
       },
       ely_invalid, {kValidate}, false},
      {"ely.by, validation too slow", elyby_record(std::nullopt), ely_token, {}, ely_refresh,
       [](test::TestInternet& internet) {
         // The head delay is far past the 3 s validation total, and the timeout gives the same
         // error as a refusal.
         internet.route(test::kElybyValidateUrl, Route{.status = 200, .head_delay = 60s});
       },
       ely_invalid, {kValidate}, false},
      {"ely.by, 100 s left: renewed through the relay, saved, validated", elyby_record(kNow + 100), ely_token, {},
       ely_refresh, relay_gives(relay_answer(renewed_account())), test::kRenewedElybyAccessToken,
       {relay_refresh(), kValidate}, true},
      {"ely.by, expiry 0: renewed", elyby_record(0), ely_token, {}, ely_refresh,
       relay_gives(relay_answer(renewed_account())), test::kRenewedElybyAccessToken, {relay_refresh(), kValidate},
       true},
      {"ely.by, relay down", elyby_record(0), ely_token, {}, ely_refresh,
       relay_gives(Json{{"error", "Сервис на обслуживании"}}, 503), "Auth error: Сервис на обслуживании",
       {relay_refresh()}, false},
      {"ely.by, relay unreachable", elyby_record(0), ely_token, {}, ely_refresh,
       [](test::TestInternet& internet) {
         // The connection drops after declaring 50 bytes and sending none; the row checks only the
         // "Network error: " prefix of the resulting text.
         internet.route(test::relay_refresh_url(), Route{.body = "{}", .declared_length = 50, .drop_after = 0});
       },
       "Network error: ", {relay_refresh()}, false},
      {"ely.by, relay renews another profile", elyby_record(0), ely_token, {}, ely_refresh,
       relay_gives(relay_answer(renewed_with("uuid", "853c80ef3c3749fdaa49938b674adae6"))),
       "Auth error: Ely.by вернул другой профиль при обновлении сессии", {relay_refresh()}, false},
      {"ely.by, relay renews the uuid in upper case", elyby_record(0), ely_token, {}, ely_refresh,
       relay_gives(relay_answer(renewed_with("uuid", "FFC8FDC95824509E8A57C99B940FB996"))),
       "Auth error: Ely.by вернул другой профиль при обновлении сессии", {relay_refresh()}, false},
      {"ely.by, relay answers a Microsoft account", elyby_record(0), ely_token, {}, ely_refresh,
       relay_gives(relay_answer(renewed_with("type", "microsoft"))), "Auth error: Сервис не вернул аккаунт Ely.by",
       {relay_refresh()}, false},
      {"ely.by, relay answers no access token", elyby_record(0), ely_token, {}, ely_refresh,
       relay_gives(relay_answer(renewed_with("access_token", discard))), "Auth error: Ely.by не вернул токен доступа",
       {relay_refresh()}, false},
      {"ely.by, expiring, no refresh token", elyby_record(0), ely_token, {}, {}, ely_valid,
       "Auth error: Сессия Ely.by истекла. Войдите через браузер снова.", {}, false},
      {"ely.by, expiring, empty refresh token", elyby_record(0), ely_token, {}, "", ely_valid,
       "Auth error: Некорректный токен обновления Ely.by", {}, false},
      {"ely.by, token missing, none stored", elyby_record(std::nullopt), "0", {}, ely_refresh, ely_valid,
       "Auth error: Токен Ely.by отсутствует. Войдите в аккаунт снова.", {}, false},
      {"ely.by, token missing, the stored one", elyby_record(std::nullopt), "0", "ely-stored-token", ely_refresh,
       ely_valid, "ely-stored-token", {kValidate}, false},

      {"offline: kept", offline_record(), "0", {}, {}, nothing, "0", {}, false},
      {"unknown type", Json{{"uuid", kElybyUuid}, {"username", "Steve"}, {"type", "mojang"}}, "t", {}, {}, nothing,
       "Auth error: Stored account type is invalid", {}, false},
  };
}

// A snapshot of all that settling may change: the listing and both stored tokens for the row's
// uuid.
struct StoreState {
  Json listed;
  std::optional<std::string> access, refresh;
  bool operator==(const StoreState&) const = default;
};

TEST(SessionSettlement, EachKindAndStateSettlesAsItShould) {
  // Each row gets its own network and store, so no row sees another's requests or tokens.
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    test::TestInternet internet;
    row.routes(internet);
    test::ScratchAccounts accounts;
    const std::string uuid = row.record["uuid"];
    // The mojang row is kept out of the store, so it is settled from the record alone.
    const bool storable = row.record["type"] != "mojang";
    if (storable) {
      ASSERT_TRUE(save_account(accounts.store, row.record));
      if (row.stored_access) accounts.put_token(uuid, "access_token", *row.stored_access);
      if (row.stored_refresh) accounts.put_token(uuid, "refresh_token", *row.stored_refresh);
    }
    const auto state = [&] {
      return StoreState{accounts.listed(), accounts.token(uuid, "access_token"), accounts.token(uuid, "refresh_token")};
    };
    // Taken after seeding, so the saved check sees only what settlement itself wrote.
    const StoreState before = state();

    // The launch's copy of the record carries the access token, which the stored record lacks.
    Json with_tokens = row.record;
    with_tokens["access_token"] = row.access_token;
    // The clock is pinned to kNow so row expiries are judged against it; refresh and validation
    // get separate time budgets.
    const SessionSettings settings{.unix_now = [] { return kNow; },
                                   .refresh_timeouts = {.connect = 2s, .total = 5s},
                                   .validation_timeouts = {.connect = 0ms, .total = 3s},
                                   .store = &accounts.store};
    auto settled = settle_account_session(with_tokens, row.access_token, settings);
    const std::string outcome = settled ? *settled : settled.error().display();
    // An expectation ending in ": " is matched as a prefix, for errors whose remaining text comes
    // from the network layer.
    if (row.expected.ends_with(": ")) {
      EXPECT_TRUE(outcome.starts_with(row.expected)) << outcome;
    } else {
      EXPECT_EQ(outcome, row.expected);
    }

    std::vector<std::string> requested;
    // Host plus target, so the list lines up with kMicrosoftChain, kValidate and relay_refresh().
    for (const auto& request : internet.requests()) requested.push_back(request.host + request.target);
    EXPECT_EQ(requested, row.requests);
    // Any difference in the listing or either token counts as saved, so a row that must not save
    // has to leave all three untouched.
    EXPECT_EQ(state() != before, row.saved);
  }
}

class SessionRequestsTest : public ::testing::Test {
 protected:
  test::TestInternet internet;
  test::ScratchAccounts accounts;
  // Only the clock and the store are set; both timeout budgets keep their default values.
  SessionSettings settings{.unix_now = [] { return kNow; }, .store = &accounts.store};

  // The request to that path; a failure when there is none.
  test::LoggedRequest request_to(const std::string& path) const {
    const auto requests = internet.requests();
    // Finds the first logged request whose target equals the path; the host is not compared.
    const auto found = std::ranges::find(requests, path, &test::LoggedRequest::target);
    if (found != requests.end()) return *found;
    ADD_FAILURE() << "no request to " << path;
    // The empty request lets the caller carry on after the recorded failure.
    return {};
  }
};

TEST_F(SessionRequestsTest, TheMicrosoftRenewalSendsTheRefreshGrantAndSavesTheNewTokens) {
  test::route_microsoft_sign_in(internet);
  // Sixty seconds left is inside the 300 s window, so settling renews.
  ASSERT_TRUE(save_account(accounts.store, microsoft_record(kNow + 60)));
  // The / and + in this token show form encoding in the body check as %2F and %2B.
  accounts.put_token(kMicrosoftUuid, "refresh_token", "M.R3_old/refresh+token");
  Json stored = microsoft_record(kNow + 60);
  stored["access_token"] = kOldMicrosoftToken;

  auto settled = settle_account_session(stored, kOldMicrosoftToken, settings);
  ASSERT_TRUE(settled) << settled.error().display();
  EXPECT_EQ(*settled, test::kMinecraftAccessToken);
  const test::LoggedRequest grant = request_to("/oauth20_token.srf");
  // The expected client_id is sixteen '0' characters, and the space in scope is encoded as +.
  EXPECT_EQ(grant.body, fmt::format("client_id={}&grant_type=refresh_token&refresh_token=M.R3_old%2Frefresh%2Btoken"
                                    "&scope=XboxLive.signin+offline_access",
                                    std::string(16, '0')));
  EXPECT_EQ(grant.headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(accounts.token(kMicrosoftUuid, "access_token"), test::kMinecraftAccessToken);
  // The stored refresh token becomes the one the sign-in routes return, replacing the old one.
  EXPECT_EQ(accounts.token(kMicrosoftUuid, "refresh_token"), test::kMicrosoftRefreshToken);
  const Json listed = accounts.listed();
  ASSERT_EQ(listed.size(), 1u);
  // expires_at moves past the old value, while the listing still holds no token.
  EXPECT_GT(listed[0]["expires_at"].get<std::int64_t>(), kNow + 60);
  EXPECT_EQ(listed[0].dump().find(test::kMinecraftAccessToken), std::string::npos);
}

TEST_F(SessionRequestsTest, TheElybyRenewalAndValidationSendTheirTokensAsJson) {
  internet.route(test::kElybyValidateUrl, Route::text("", 204));
  internet.route(test::relay_refresh_url(), Route::text(relay_answer(renewed_account()).dump()));
  // An expiry equal to now is inside the renewal window.
  ASSERT_TRUE(save_account(accounts.store, elyby_record(kNow)));
  accounts.put_token(kElybyUuid, "refresh_token", test::kElybyRefreshToken);
  Json stored = elyby_record(kNow);
  stored["access_token"] = test::kElybyAccessToken;

  auto settled = settle_account_session(stored, test::kElybyAccessToken, settings);
  ASSERT_TRUE(settled) << settled.error().display();
  EXPECT_EQ(*settled, test::kRenewedElybyAccessToken);
  const test::LoggedRequest renewal = request_to("/v1/elyby/refresh");
  EXPECT_EQ(renewal.method, "POST");
  EXPECT_EQ(renewal.body, fmt::format(R"({{"refresh_token":"{}"}})", test::kElybyRefreshToken));
  EXPECT_EQ(renewal.headers.at("content-type"), "application/json");
  const test::LoggedRequest validation = request_to("/auth/validate");
  // Validation carries the renewed token, so it must run after the renewal.
  EXPECT_EQ(validation.body, fmt::format(R"({{"accessToken":"{}"}})", test::kRenewedElybyAccessToken));
  EXPECT_EQ(validation.headers.at("content-type"), "application/json");
  for (const auto& request : internet.requests()) {
    EXPECT_EQ(request.headers.at("accept"), "*/*");
    EXPECT_FALSE(request.headers.contains("user-agent"));
  }
  EXPECT_EQ(accounts.token(kElybyUuid, "access_token"), test::kRenewedElybyAccessToken);
  EXPECT_EQ(accounts.token(kElybyUuid, "refresh_token"), test::kRenewedElybyRefreshToken);
}

TEST_F(SessionRequestsTest, ARenewalWithoutAUserNameKeepsTheStoredOneAndALaterSkinChange) {
  internet.route(test::kElybyValidateUrl, Route::text("", 204));
  // The relay has rotated the tokens; its account lacks the name and carries a model of its own.
  Json renewed = renewed_with("skin_model", "classic");
  renewed.erase("username");
  internet.route(test::relay_refresh_url(), Route::text(relay_answer(renewed).dump()));
  ASSERT_TRUE(save_account(accounts.store, elyby_record(kNow)));
  accounts.put_token(kElybyUuid, "refresh_token", test::kElybyRefreshToken);
  // The launch read the record, then the player chose a slim custom skin.
  Json stored = elyby_record(kNow);
  stored["access_token"] = test::kElybyAccessToken;
  // This edit reaches the store after the launch copied the record, so settlement has to merge the
  // renewal into the stored record rather than write back its own stale copy.
  ASSERT_TRUE(update_account_fields(accounts.store, kElybyUuid, {{"has_custom_skin", true}, {"skin_model", "slim"}}));

  auto settled = settle_account_session(stored, test::kElybyAccessToken, settings);
  ASSERT_TRUE(settled) << settled.error().display();
  EXPECT_EQ(*settled, test::kRenewedElybyAccessToken);
  EXPECT_EQ(accounts.token(kElybyUuid, "access_token"), test::kRenewedElybyAccessToken);
  EXPECT_EQ(accounts.token(kElybyUuid, "refresh_token"), test::kRenewedElybyRefreshToken);
  const Json listed = accounts.listed();
  ASSERT_EQ(listed.size(), 1u);
  // The renewal carries no username, so the stored name stays.
  EXPECT_EQ(listed[0]["username"], stored["username"]);
  EXPECT_EQ(listed[0]["has_custom_skin"], true);
  // The stored slim model wins over the renewal's classic one.
  EXPECT_EQ(listed[0]["skin_model"], "slim");
  // expires_at is taken from the renewal.
  EXPECT_EQ(listed[0]["expires_at"], renewed_account()["expires_at"]);
}

}  // namespace
}  // namespace qv::auth
