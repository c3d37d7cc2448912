/*
 * Drives the launcher's Microsoft device-code sign-in end to end: each command runs as a separate
 * qv-invoke process whose HTTPS goes to a scripted test internet, with credentials held only in
 * memory. A good sign-in is traced from device code through three token polls and the Xbox Live,
 * XSTS and Minecraft calls to an account record, and the exact request order and headers are
 * checked. That record is then saved and listed in a fresh home. Each failure case must give one
 * exact error text, and no token may show up in any printed line or saved file.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>

#include "core/json.h"
#include "microsoft_routes.h"
#include "qv_invoke_run.h"
#include "test_internet.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::Route;

// A size one byte past this is what the oversized-response cases below declare or send, so the
// launcher must refuse them as too large.
constexpr std::size_t kCap = 1'048'576;

// Every token the sign-in fixture hands out; expect_no_token searches for each of them in turn.
const char* const kTokens[] = {test::kMicrosoftAccessToken, test::kMicrosoftRefreshToken, test::kXboxUserToken,
                               test::kXstsToken, test::kMinecraftAccessToken};

// One command's answer, split out of its single JSON line: value is set only when ok is true, and
// error only when it is false.
struct Answer {
  bool ok = false;
  Json value;
  std::string error;
  // Every line qv-invoke printed, as text.
  std::string output;
};

// Adds the in-memory credential store, the command name and its JSON arguments to the
// test-internet options, runs qv-invoke once, and expects exactly one printed line whose ok field
// matches an exit status of 0 or 1.
Answer invoke(const test::TestInternet& internet, const std::string& command, const Json& args = Json::object()) {
  std::vector<std::string> options = test::test_internet_options(internet);
  options.insert(options.end(), {"--credentials", "memory", command, args.dump()});
  const test::InvokeRun run = test::run_qv_invoke(QV_INVOKE_PATH, options);
  Answer answer;
  // All lines are kept as text before the count is checked, so a surplus line still shows in the
  // failure message and the token check covers it.
  for (const Json& line : run.lines) answer.output += line.dump() + "\n";
  EXPECT_EQ(run.lines.size(), 1u) << answer.output;
  // With no line there is nothing to parse, and the default answer reads as not ok with an empty
  // error.
  if (run.lines.empty()) return answer;
  const Json& line = run.lines.front();
  answer.ok = line["ok"].get<bool>();
  EXPECT_EQ(run.status, answer.ok ? 0 : 1);
  if (answer.ok) answer.value = line["value"];
  else answer.error = line["error"].get<std::string>();
  return answer;
}

Answer poll(const test::TestInternet& internet) {
  return invoke(internet, "microsoft_poll_auth", {{"deviceCode", test::kDeviceCode}});
}

// Fails once for each token found in the text, naming that token.
void expect_no_token(const std::string& text) {
  for (const char* token : kTokens) EXPECT_EQ(text.find(token), std::string::npos) << token << " in " << text;
}

// Saves the record as the page does, then lists the accounts, in one qv-invoke run with an
// in-memory credential store and a home of its own.
test::InvokeRun save_and_list(const std::filesystem::path& home, const Json& record) {
  // wait_answers sits between the two commands, so the listing only runs once the save has
  // answered.
  return test::run_qv_script(
      QV_INVOKE_PATH, home / "steps.jsonl",
      {test::command("save_account", {{"account", record}}), test::wait_answers(), test::command("list_accounts")},
      {"--credentials", "memory"}, test::home_environment(home));
}

// A verification address that a browser reads as another host than the launcher
// does never reaches the page.
TEST(MicrosoftSignIn, StartRefusesAVerificationAddressABrowserReadsAnotherWay) {
  test::TestInternet internet;
  test::route_microsoft_sign_in(internet);
  Json codes = test::device_code_answer();
  codes["verification_uri"] = "https://evil.example\\@www.microsoft.com/link";
  internet.route(test::kDeviceCodeUrl, Route::text(codes.dump()));

  const Answer start = invoke(internet, "microsoft_start_auth");
  EXPECT_FALSE(start.ok);
  EXPECT_EQ(start.error, "Auth error: Microsoft returned an untrusted verification URL");
}

TEST(MicrosoftSignIn, StartThenPollsUntilTheAccountRecord) {
  test::TestInternet internet;
  test::route_microsoft_sign_in(internet);

  const Answer start = invoke(internet, "microsoft_start_auth");
  ASSERT_TRUE(start.ok) << start.error;
  // Comparing dump() output checks both the fields and their key order.
  EXPECT_EQ(start.value.dump(), Json({{"device_code", test::kDeviceCode},
                                      {"expires_in", 900},
                                      {"interval", 5},
                                      {"user_code", "ABCD-EFGH"},
                                      {"verification_uri", "https://www.microsoft.com/link"}})
                                    .dump());

  // Re-routing the token URL replaces its earlier answer, so each poll below sees the next stage.
  // A pending answer is a successful poll whose value is null.
  internet.route(test::kTokenUrl, Route::text(R"({"error":"authorization_pending","error_description":"AADSTS70016"})", 400));
  const Answer pending = poll(internet);
  ASSERT_TRUE(pending.ok) << pending.error;
  EXPECT_TRUE(pending.value.is_null());

  // slow_down still counts as success, and its value tells the page to poll more slowly.
  internet.route(test::kTokenUrl, Route::text(R"({"error":"slow_down"})", 400));
  const Answer slow = poll(internet);
  ASSERT_TRUE(slow.ok) << slow.error;
  EXPECT_EQ(slow.value, Json({{"poll_status", "slow_down"}}));

  // Only this poll goes on through Xbox Live, XSTS and the Minecraft services to build the account
  // record.
  internet.route(test::kTokenUrl, Route::text(test::token_answer().dump()));
  const Answer done = poll(internet);
  ASSERT_TRUE(done.ok) << done.error;
  const Json& record = done.value;
  EXPECT_EQ(record["type"], "microsoft");
  EXPECT_EQ(record["uuid"], test::kProfileId);
  EXPECT_EQ(record["username"], "Notch");
  EXPECT_EQ(record["access_token"], test::kMinecraftAccessToken);
  EXPECT_EQ(record["refresh_token"], test::kMicrosoftRefreshToken);
  EXPECT_EQ(record["skin_model"], "classic");
  EXPECT_TRUE(record["skin_url"].get<std::string>().starts_with("https://textures.minecraft.net/texture/"));
  EXPECT_TRUE(record["expires_at"].is_number_integer());

  std::vector<std::string> order;
  // Each request becomes "METHOD host+target", so one vector comparison checks both which calls
  // were made and their order.
  for (const auto& request : internet.requests()) order.push_back(request.method + " " + request.host + request.target);
  const std::vector<std::string> expected = {
      "POST login.live.com/oauth20_connect.srf",
      "POST login.live.com/oauth20_token.srf",
      "POST login.live.com/oauth20_token.srf",
      "POST login.live.com/oauth20_token.srf",
      "POST user.auth.xboxlive.com/user/authenticate",
      "POST xsts.auth.xboxlive.com/xsts/authorize",
      "POST api.minecraftservices.com/authentication/login_with_xbox",
      "GET api.minecraftservices.com/minecraft/profile",
  };
  EXPECT_EQ(order, expected);
  const auto requests = internet.requests();
  // Index 4 is the Xbox Live user call, which must carry the Microsoft access token as an
  // RpsTicket with a d= prefix; index 7 is the profile GET, which must send the Minecraft token as
  // a bearer.
  EXPECT_NE(requests[4].body.find(fmt::format("\"RpsTicket\":\"d={}\"", test::kMicrosoftAccessToken)), std::string::npos);
  EXPECT_EQ(requests[7].headers.at("authorization"), fmt::format("Bearer {}", test::kMinecraftAccessToken));
  for (const auto& request : requests) {
    EXPECT_EQ(request.headers.at("accept"), "*/*");
    EXPECT_FALSE(request.headers.contains("user-agent"));
  }

  // The page stores the answered record as it came; its tokens leave the file.
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-microsoft-e2e-XXXXXX").string();
  // mkdtemp swaps the six X's in the buffer for a unique suffix and creates that directory, so
  // pattern has to be a writable string.
  const std::filesystem::path home = ::mkdtemp(pattern.data());
  const test::InvokeRun saved = save_and_list(home, record);
  EXPECT_EQ(saved.status, 0);
  const std::vector<Json> answers = saved.answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["ok"], true) << answers[0].dump();
  // The listing must match the saved record with its two token fields taken out and nothing else
  // changed.
  Json listed = record;
  listed.erase("access_token");
  listed.erase("refresh_token");
  EXPECT_EQ(answers[1]["value"], Json::array({listed}));
  const std::filesystem::path data = home / "data" / "Ferrowick";
  // Both the accounts file and its backup must name the profile and hold no token.
  for (const char* name : {"accounts.json", "accounts.bak"}) {
    const std::string text = test::read_text(data / name);
    EXPECT_NE(text.find(test::kProfileId), std::string::npos) << name;
    expect_no_token(text);
  }
  // Removal errors go into an error_code rather than being thrown, so cleanup never fails the
  // test.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

TEST(MicrosoftSignIn, EachFailureGivesItsTextAndNoToken) {
  // One endpoint given a bad answer, and the exact error text the poll must then print.
  struct Case {
    const char* url;
    Route route;
    std::string error;
  };
  const Case cases[] = {
      {test::kTokenUrl, Route::text(R"({"error":"expired_token","error_description":"The device code has expired."})", 400),
       "Auth error: expired_token: The device code has expired."},
      {test::kTokenUrl, Route::text(R"({"error":"authorization_declined"})", 400), "Auth error: authorization_declined: "},
      {test::kXstsUrl, Route::text(R"({"XErr":2148916233,"Message":"","Redirect":"https://start.ui.xboxlive.com/CreateAccount"})", 401),
       "Auth error: Account has no Xbox profile. Create one at https://www.xbox.com."},
      {test::kXstsUrl, Route::text(R"({"XErr":2148916235})", 401), "Auth error: Xbox Live is not available in your region."},
      {test::kXstsUrl, Route::text(R"({"XErr":2148916238})", 401), "Auth error: Child account must be added to a Family."},
      {test::kXstsUrl, Route::text(R"({"XErr":2148916236})", 401), "Auth error: XSTS authentication failed."},
      {test::kLoginWithXboxUrl, Route::text(test::json_object_of_size(R"("access_token":"a","username":"u")", kCap + 1)),
       "Auth error: Minecraft authentication response is too large"},
      {test::kXboxUserUrl, Route{.body = "{}", .declared_length = kCap + 1, .body_delay = 60s},
       "Auth error: Xbox Live authentication response is too large"},
      {test::kXboxUserUrl,
       Route::text(fmt::format(R"({{"Token":"{0}","Token":"{0}","DisplayClaims":{{}}}})", test::kXboxUserToken)),
       "JSON error: duplicate field `Token` at line 1 column 45"},
      {test::kXboxUserUrl, Route::redirect("https://user.auth.xboxlive.com/moved", 307),
       "Auth error: Xbox Live authentication failed with HTTP 307 Temporary Redirect"},
      {test::kProfileUrl, Route::text(R"({"errorMessage":"not found"})", 404),
       "Auth error: У этой учетной записи Microsoft нет купленной лицензии Minecraft Java Edition."},
  };
  test::TestInternet internet;
  for (const Case& c : cases) {
    // The good routes are put back before each case, so only c.url answers badly and the earlier
    // case's bad route is gone.
    test::route_microsoft_sign_in(internet);
    internet.route(c.url, c.route);
    const Answer answer = poll(internet);
    EXPECT_FALSE(answer.ok) << c.url;
    EXPECT_EQ(answer.error, c.error) << c.url;
    expect_no_token(answer.output);
  }
  EXPECT_EQ(internet.request_count("user.auth.xboxlive.com", "/moved"), 0u);

  // The device-code request is a redirect too: with Route::redirect's default status it is
  // reported as HTTP 302 and not followed.
  internet.route(test::kDeviceCodeUrl, Route::redirect("https://login.live.com/moved"));
  const Answer start = invoke(internet, "microsoft_start_auth");
  EXPECT_EQ(start.error, "Auth error: Microsoft device authorization failed with HTTP 302 Found");
  EXPECT_EQ(internet.request_count("login.live.com", "/moved"), 0u);

  // An empty device code reaches the command and gets the launcher's own refusal. A missing one is
  // stopped earlier, by the argument check, which names the command and the key.
  const Answer bad_code = invoke(internet, "microsoft_poll_auth", {{"deviceCode", ""}});
  EXPECT_EQ(bad_code.error, "Auth error: Invalid Microsoft device code");
  const Answer no_code = invoke(internet, "microsoft_poll_auth");
  EXPECT_EQ(no_code.error, "invalid args `deviceCode` for command `microsoft_poll_auth`: command microsoft_poll_auth missing required key deviceCode");
}

}  // namespace
}  // namespace qv
