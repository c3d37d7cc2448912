/*
 * Drives complete_microsoft_login and poll_microsoft_sign_in against a fake internet whose routes
 * answer like the sign-in services, then checks the exact requests sent and the record or error
 * text returned. The fixture routes every sign-in endpoint to a successful answer. A test
 * overrides one route to make a single step fail, and the request log shows where the chain
 * stopped. The last test also saves a polled record through an AccountStore, to check that the
 * tokens go to the credential store and not to the accounts file.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>

#include "auth/microsoft_device_code.h"
#include "auth/microsoft_login.h"
#include "microsoft_routes.h"
#include "platform/memory_credential_store.h"
#include "storage/account_service.h"
#include "storage/account_tokens.h"
#include "test_internet.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using test::Route;

// Response size cap in bytes: an answer of exactly this size is read, and one byte more is
// refused.
constexpr std::size_t kCap = 1'048'576;

// Wall-clock seconds since the epoch, taken before and after a login to bracket the expires_at it
// computes.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class XboxChainTest : public ::testing::Test {
 protected:
  test::TestInternet internet;
  // Short connect and total limits bound how long any request in these tests can take.
  net::HttpClient client{sign_in_client_config({.connect = 2s, .total = 5s})};

  // Every test starts with all sign-in steps answering successfully.
  XboxChainTest() { test::route_microsoft_sign_in(internet); }

  // Uses the fixture's refresh token by default; passing nullopt checks a record that has none.
  Result<Json> login(std::optional<std::string> refresh_token = test::kMicrosoftRefreshToken) {
    return complete_microsoft_login(client, test::kMicrosoftAccessToken, refresh_token);
  }
  // Reduces the outcome to ok or the error's display text, for comparison against table rows.
  std::string failure() {
    auto record = login();
    return record ? "ok" : record.error().display();
  }
  // The paths requested, in order.
  std::vector<std::string> requested() const {
    std::vector<std::string> paths;
    for (const auto& request : internet.requests()) paths.push_back(request.host + request.target);
    return paths;
  }
};

TEST_F(XboxChainTest, FourRequestsInOrderGiveTheAccountRecord) {
  const std::int64_t before = now_seconds();
  auto record = login();
  const std::int64_t after = now_seconds();
  ASSERT_TRUE(record) << record.error().display();

  const auto requests = internet.requests();
  // Expected order: the user token POST, the XSTS POST, the Minecraft login POST and the profile
  // GET.
  ASSERT_EQ(requests.size(), 4u);
  const std::string json = "application/json";
  // Bodies are compared byte for byte, so key order and compact JSON matter. The access token goes
  // into the RPS ticket after d=, the user token into UserTokens, and the user hash plus the XSTS
  // token into the XBL3.0 identity token.
  const struct {
    std::string method, host, target, body;
  } expected[] = {
      {"POST", "user.auth.xboxlive.com", "/user/authenticate",
       fmt::format(R"({{"Properties":{{"AuthMethod":"RPS","SiteName":"user.auth.xboxlive.com","RpsTicket":"d={}"}},)"
                   R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"}})",
                   test::kMicrosoftAccessToken)},
      {"POST", "xsts.auth.xboxlive.com", "/xsts/authorize",
       fmt::format(R"({{"Properties":{{"SandboxId":"RETAIL","UserTokens":["{}"]}},)"
                   R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"}})",
                   test::kXboxUserToken)},
      {"POST", "api.minecraftservices.com", "/authentication/login_with_xbox",
       fmt::format(R"({{"identityToken":"XBL3.0 x={};{}"}})", test::kUserHash, test::kXstsToken)},
      {"GET", "api.minecraftservices.com", "/minecraft/profile", ""},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const test::LoggedRequest& sent = requests[i];
    EXPECT_EQ(sent.method, expected[i].method) << i;
    EXPECT_EQ(sent.host, expected[i].host) << i;
    EXPECT_EQ(sent.target, expected[i].target) << i;
    EXPECT_EQ(sent.body, expected[i].body) << i;
    EXPECT_EQ(sent.headers.at("accept"), "*/*") << i;
    EXPECT_FALSE(sent.headers.contains("user-agent")) << i;
    EXPECT_FALSE(sent.headers.contains("expect")) << i;
    if (sent.method == "POST") {
      EXPECT_EQ(sent.headers.at("content-type"), json) << i;
    }
    // Only the profile request, at index 3, carries authorization; it is checked below to be the
    // bearer Minecraft token.
    EXPECT_EQ(sent.headers.contains("authorization"), i == 3) << i;
  }
  EXPECT_EQ(requests[3].headers.at("authorization"), fmt::format("Bearer {}", test::kMinecraftAccessToken));

  // The expiry must land 86400 seconds after the call, within the before/after window, because the
  // clock is not fixed.
  const std::int64_t expires_at = (*record)["expires_at"].get<std::int64_t>();
  EXPECT_GE(expires_at, before + 86400);
  EXPECT_LE(expires_at, after + 86400);
  // expires_at is removed before the rest is compared, because its exact value depends on the
  // clock.
  record->erase("expires_at");
  // The record joins the Minecraft access token, the Microsoft refresh token, the profile's name,
  // id and skin fields, and type and skin_source markers; the keys are listed alphabetically.
  EXPECT_EQ(to_compact_json(*record),
            fmt::format(R"({{"access_token":"{}","refresh_token":"{}","skin_model":"classic","skin_source":"microsoft",)"
                        R"("skin_url":"https://textures.minecraft.net/texture/292009a4925b58f02c77dadc3ecef07ea4c7472f64e0fdc32ce5522489362680",)"
                        R"("type":"microsoft","username":"Notch","uuid":"{}"}})",
                        test::kMinecraftAccessToken, test::kMicrosoftRefreshToken, test::kProfileId));

  // Real access tokens run to kilobytes; the ticket still goes out without waiting for a
  // 100 Continue.
  const std::size_t before_long = internet.requests().size();
  // before_long indexes the first request of this second run, which is the user token POST
  // carrying the 8000-byte ticket.
  ASSERT_TRUE(complete_microsoft_login(client, std::string(8000, 'T'), std::nullopt));
  EXPECT_FALSE(internet.requests().at(before_long).headers.contains("expect"));

  // Without a refresh token, the record keeps the key with a null value.
  auto without_refresh = login(std::nullopt);
  ASSERT_TRUE(without_refresh);
  EXPECT_TRUE((*without_refresh)["refresh_token"].is_null());
}

TEST_F(XboxChainTest, EachStepFailsWithItsText) {
  // Builds a successful user token answer with only DisplayClaims replaced, to probe how the user
  // hash is found.
  const auto xbl_with_claims = [](Json claims) {
    Json answer = test::xbox_user_answer();
    answer["DisplayClaims"] = std::move(claims);
    return Route::text(answer.dump());
  };
  const std::string no_hash = "Auth error: No XBL userhash";
  const std::string held_body = "Wait";  // marks routes whose body must never be read
  struct Case {
    const char* url;
    Route route;
    std::string expected;
    // requests is how many requests the run makes before stopping, counting the failing one.
    std::size_t requests;
  };
  // Grouped by the step that breaks: user token (1 request), XSTS (2), Minecraft login (3),
  // profile (4). The hash needs an xui array whose first entry holds a string uhs, since a string
  // uhs in the second entry is not used. Each XErr value has its own text even on a 200 with a
  // token. A 401 with an empty body fails while parsing, and a 401 with {} falls back to the
  // status text.
  const Case cases[] = {
      {test::kXboxUserUrl, Route::text("{}", 400), "Auth error: Xbox Live authentication failed with HTTP 400 Bad Request", 1},
      {test::kXboxUserUrl, Route::redirect("https://user.auth.xboxlive.com/elsewhere"),
       "Auth error: Xbox Live authentication failed with HTTP 302 Found", 1},
      {test::kXboxUserUrl, Route::text(test::json_object_of_size("", kCap + 1), 500),
       "Auth error: Xbox Live authentication response is too large", 1},
      {test::kXboxUserUrl, Route::text(R"({"Token":"t"})"), "JSON error: missing field `DisplayClaims`", 1},
      {test::kXboxUserUrl, xbl_with_claims(nullptr), no_hash, 1},
      {test::kXboxUserUrl, xbl_with_claims(Json::object()), no_hash, 1},
      {test::kXboxUserUrl, xbl_with_claims({{"xui", Json::array()}}), no_hash, 1},
      {test::kXboxUserUrl, xbl_with_claims({{"xui", Json::array({{{"uhs", 5}}, {{"uhs", "later"}}})}}), no_hash, 1},
      {test::kXboxUserUrl, xbl_with_claims({{"xui", Json::array({"uhs"})}}), no_hash, 1},
      {test::kXstsUrl, Route::text(R"({"XErr":2148916233})", 401),
       "Auth error: Account has no Xbox profile. Create one at https://www.xbox.com.", 2},
      {test::kXstsUrl, Route::text(R"({"XErr":2148916235,"Token":"t"})", 200),
       "Auth error: Xbox Live is not available in your region.", 2},
      {test::kXstsUrl, Route::text(R"({"XErr":2148916238})", 401), "Auth error: Child account must be added to a Family.", 2},
      {test::kXstsUrl, Route::text(R"({"XErr":2148916227})", 401), "Auth error: XSTS authentication failed.", 2},
      {test::kXstsUrl, Route::text("", 401), "JSON error: EOF while parsing a value at line 1 column 0", 2},
      {test::kXstsUrl, Route::text("{}", 401), "Auth error: XSTS authentication failed with HTTP 401 Unauthorized", 2},
      {test::kXstsUrl, Route::text(R"({"Token":null,"XErr":null})"), "Auth error: XSTS response has no token", 2},
      {test::kLoginWithXboxUrl, Route::text(R"({"access_token":"a"})"), "JSON error: missing field `username`", 3},
      {test::kLoginWithXboxUrl, Route::text(R"({"error":"x"})", 403),
       "Auth error: Minecraft authentication failed with HTTP 403 Forbidden", 3},
      {test::kProfileUrl,
       Route{.status = 404, .body = held_body, .declared_length = kCap + 1, .body_delay = 30s},
       "Auth error: У этой учетной записи Microsoft нет купленной лицензии Minecraft Java Edition.", 4},
      {test::kProfileUrl, Route{.status = 503, .body = held_body, .body_delay = 30s},
       "Auth error: Не удалось получить профиль Minecraft (HTTP 503 Service Unavailable).", 4},
      {test::kProfileUrl, Route{.status = 302, .headers = {{"Location", "https://api.minecraftservices.com/x"}}},
       "Auth error: Не удалось получить профиль Minecraft (HTTP 302 Found).", 4},
      {test::kProfileUrl, Route::text(R"({"id":"i","name":"n","skins":null})"),
       "JSON error: invalid type: null, expected a sequence", 4},
      {test::kProfileUrl, Route::text(R"({"id":"i","name":"n","name":"m"})"),
       "JSON error: duplicate field `name` at line 1 column 22", 4},
      {test::kProfileUrl, Route{.body = "{}", .declared_length = kCap + 1, .body_delay = 30s},
       "Auth error: Minecraft profile response is too large", 4},
  };
  for (const Case& c : cases) {
    // Routes are reset on each pass so the failing route of the previous case does not carry over.
    test::route_microsoft_sign_in(internet);
    internet.route(c.url, c.route);
    // Counting from here isolates this case's requests in the shared log.
    const std::size_t before = internet.requests().size();
    // The first 60 bytes of the route body identify the case in a failure message.
    EXPECT_EQ(failure(), c.expected) << c.url << " " << c.route.body.substr(0, 60);
    // The run stops at the failing step.
    EXPECT_EQ(internet.requests().size() - before, c.requests) << c.url << " " << c.route.body.substr(0, 60);
  }
}

TEST_F(XboxChainTest, AnswerOfExactlyTheCapIsRead) {
  Json profile = test::profile_answer();
  std::string members = profile.dump();
  // Strips the outer braces so the profile's own members can be padded into an object of an exact
  // total size.
  members = members.substr(1, members.size() - 2);
  // Chunked, so no length is declared and the cap is enforced while reading; exactly kCap bytes
  // still succeed.
  internet.route(test::kProfileUrl, Route{.body = test::json_object_of_size(members, kCap), .chunked = true});
  EXPECT_EQ(failure(), "ok");
  // One byte more than the cap fails with the too-large text.
  internet.route(test::kProfileUrl, Route{.body = test::json_object_of_size(members, kCap + 1), .chunked = true});
  EXPECT_EQ(failure(), "Auth error: Minecraft profile response is too large");
}

TEST_F(XboxChainTest, PolledRecordIsSavedWithItsTokensInTheCredentialStore) {
  // Polling with the device code makes the token request and then the four-step chain, five
  // requests in all.
  auto record = poll_microsoft_sign_in(test::kDeviceCode, {.connect = 2s, .total = 5s});
  ASSERT_TRUE(record) << record.error().display();
  EXPECT_EQ(internet.requests().size(), 5u);

  // mkdtemp replaces XXXXXX in place and creates the folder, so each run gets a fresh data
  // directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-auth-XXXXXX").string();
  const std::filesystem::path data_dir = ::mkdtemp(pattern.data());
  MemoryCredentialStore credentials;
  const AccountStore store{data_dir, credentials};
  // Saving splits the record: both tokens go to the credential store under the profile id, and the
  // rest goes to accounts.json.
  ASSERT_TRUE(save_account(store, *record));
  EXPECT_EQ(load_account_token(credentials, test::kProfileId, "access_token").value(), test::kMinecraftAccessToken);
  EXPECT_EQ(load_account_token(credentials, test::kProfileId, "refresh_token").value(), test::kMicrosoftRefreshToken);
  std::ifstream file(data_dir / "accounts.json", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(file)), {});
  // The file must name the profile but contain neither token.
  EXPECT_NE(stored.find(test::kProfileId), std::string::npos);
  EXPECT_EQ(stored.find(test::kMinecraftAccessToken), std::string::npos);
  EXPECT_EQ(stored.find(test::kMicrosoftRefreshToken), std::string::npos);
  // Removal errors are collected and ignored, so cleanup cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(data_dir, ignored);

  // A token answer without refresh_token must still give a record, with refresh_token set to null
  // rather than absent.
  Json without_refresh = test::token_answer();
  without_refresh.erase("refresh_token");
  internet.route(test::kTokenUrl, Route::text(without_refresh.dump()));
  auto bare = poll_microsoft_sign_in(test::kDeviceCode, {.connect = 2s, .total = 5s});
  ASSERT_TRUE(bare) << bare.error().display();
  EXPECT_TRUE((*bare)["refresh_token"].is_null());
}

}  // namespace
}  // namespace qv::auth
