/*
 * Tests the Microsoft device-code sign-in against TestInternet, which serves canned answers per
 * URL and logs every request. start_microsoft_sign_in posts the device-code form and checks the
 * codes and verification URL it gets back. poll_microsoft_sign_in posts the device-code grant and
 * turns the answer into null while pending, a slow_down object, an access result or an error.
 * Answers are capped at 1 MiB by declared length or by counted body, the total time-out covers the
 * whole answer, and redirects are judged but never followed.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "auth/microsoft_device_code.h"
#include "auth/microsoft_services.h"
#include "microsoft_routes.h"
#include "test_internet.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using test::Route;

// Short limits keep the time-out cases fast; total is the whole-exchange budget, separate from
// connecting.
constexpr SignInTimeouts kShort{.connect = 2s, .total = 5s};
// 1048576 = 2^20 bytes, the answer cap under test.
constexpr std::size_t kCap = 1'048'576;

// Renders success as compact JSON and failure as its display text, so every case compares one
// string.
std::string outcome(const Result<Json>& result) { return result ? to_compact_json(*result) : result.error().display(); }

class DeviceCodeTest : public ::testing::Test {
 protected:
  test::TestInternet internet;

  // Routing again replaces the earlier answer for the URL, so each case in a loop sees only its
  // own route.
  std::string start(const Route& route) {
    internet.route(test::kDeviceCodeUrl, route);
    return outcome(start_microsoft_sign_in(kShort));
  }
  std::string poll(const Route& route, std::string_view device_code = test::kDeviceCode) {
    internet.route(test::kTokenUrl, route);
    return outcome(poll_microsoft_sign_in(device_code, kShort));
  }
};

TEST_F(DeviceCodeTest, StartSendsTheFormAndAnswersTheCodesAsReceived) {
  Json answer = test::device_code_answer();
  answer["verification_uri"] = "HTTPS://WWW.Microsoft.com/link?x=%20y";
  // The answer comes back as received: the verification URL keeps its case and escapes, and the
  // keys appear sorted in the compact dump.
  EXPECT_EQ(start(Route::text(answer.dump())),
            R"({"device_code":"DAQABAAEAAAD--_device.code~1","expires_in":900,"interval":5,"user_code":"ABCD-EFGH",)"
            R"("verification_uri":"HTTPS://WWW.Microsoft.com/link?x=%20y"})");
  const auto requests = internet.requests();
  ASSERT_EQ(requests.size(), 1u);
  const test::LoggedRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.host, "login.live.com");
  EXPECT_EQ(sent.target, "/oauth20_connect.srf");
  // The space in the scope is form-encoded as "+".
  EXPECT_EQ(sent.body, fmt::format("client_id={}&scope=XboxLive.signin+offline_access&response_type=device_code",
                                   microsoft_client_id));
  EXPECT_EQ(sent.headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.headers.at("accept"), "*/*");
  EXPECT_FALSE(sent.headers.contains("user-agent"));
}

TEST_F(DeviceCodeTest, StartRefusals) {
  const auto with = [](std::string_view key, Json value) {
    Json answer = test::device_code_answer();
    answer[std::string(key)] = std::move(value);
    return Route::text(answer.dump());
  };
  const std::string invalid_codes = "Auth error: Microsoft authorization response is invalid";
  // Any 2xx status passes (299 does), and any other status, 302 included, is refused with its
  // reason phrase; 599 has none. The URL must be absolute https. device_code may be empty and up
  // to 4096 bytes, and user_code up to 128; one byte more fails each limit.
  const std::pair<Route, std::string> cases[] = {
      {Route::text(R"({"error":"invalid_client","error_description":"x"})", 400),
       "Auth error: Microsoft device authorization failed with HTTP 400 Bad Request"},
      {Route::text(test::device_code_answer().dump(), 299), "ok"},
      {Route::text("{}", 599), "Auth error: Microsoft device authorization failed with HTTP 599 <unknown status code>"},
      {Route::redirect("https://login.live.com/elsewhere"),
       "Auth error: Microsoft device authorization failed with HTTP 302 Found"},
      {with("verification_uri", "http://www.microsoft.com/link"),
       "Auth error: Microsoft returned an untrusted verification URL"},
      {with("verification_uri", "link"), "Auth error: Microsoft returned an invalid verification URL"},
      {with("device_code", std::string(4096, 'd')), "ok"},
      {with("device_code", std::string(4097, 'd')), invalid_codes},
      {with("user_code", std::string(128, 'u')), "ok"},
      {with("user_code", std::string(129, 'u')), invalid_codes},
      {with("device_code", ""), "ok"},
      {with("interval", 0), "ok"},
      {with("interval", nullptr), "JSON error: invalid type: null, expected u64"},
      {Route::text(R"({"device_code":"d","user_code":"u","verification_uri":"https://microsoft.com/","interval":5})"),
       "JSON error: missing field `expires_in`"},
  };
  for (const auto& [route, expected] : cases) {
    const std::string answer = start(route);
    // A successful start prints a JSON object, which is reduced to "ok" so success cases need not
    // spell out the codes.
    EXPECT_EQ(answer.starts_with("{") ? "ok" : answer, expected) << route.body.substr(0, 80);
  }
  // The redirect was judged, never followed.
  EXPECT_EQ(internet.request_count("login.live.com", "/elsewhere"), 0u);
}

TEST_F(DeviceCodeTest, PollRefusesABadDeviceCodeBeforeAnyRequest) {
  internet.route(test::kTokenUrl, Route::text(R"({"error":"authorization_pending"})", 400));
  // An empty code and a 4097-byte code are refused locally; the empty request log below proves
  // nothing was sent.
  for (const std::string& code : {std::string(), std::string(4097, 'c')}) {
    EXPECT_EQ(outcome(poll_microsoft_sign_in(code, kShort)), "Auth error: Invalid Microsoft device code");
  }
  EXPECT_TRUE(internet.requests().empty());

  // 4096 bytes in total are accepted; the trailing space shows up as "+" in the form body.
  const std::string longest = std::string(4095, 'c') + " ";
  EXPECT_EQ(outcome(poll_microsoft_sign_in(longest, kShort)), "null");
  const auto requests = internet.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/oauth20_token.srf");
  EXPECT_EQ(requests[0].body,
            fmt::format("client_id={}&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code={}+",
                        microsoft_client_id, std::string(4095, 'c')));
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(requests[0].headers.contains("user-agent"));
}

TEST_F(DeviceCodeTest, PollJudgesTheErrorBeforeTheStatus) {
  // An error field decides before the status: slow_down passes even at 200, and an error beats an
  // access token. Error names match case-sensitively, and a null description leaves an empty text
  // after the colon. Without an error, only a 2xx with an access token succeeds. A 302 body is
  // still read, and the empty one fails to parse.
  const std::pair<Route, std::string> cases[] = {
      {Route::text(R"({"error":"authorization_pending","error_description":"wait"})", 400), "null"},
      {Route::text(R"({"error":"slow_down"})", 400), R"({"poll_status":"slow_down"})"},
      {Route::text(R"({"error":"slow_down"})", 200), R"({"poll_status":"slow_down"})"},
      {Route::text(R"({"error":"expired_token","error_description":"The code has expired."})", 400),
       "Auth error: expired_token: The code has expired."},
      {Route::text(R"({"error":"authorization_declined","error_description":null})", 400),
       "Auth error: authorization_declined: "},
      {Route::text(R"({"error":"Authorization_Pending"})", 400), "Auth error: Authorization_Pending: "},
      {Route::text(R"({"error":"bad_verification_code","access_token":"a"})", 200), "Auth error: bad_verification_code: "},
      {Route::text("{}", 500), "Auth error: Microsoft token polling failed with HTTP 500 Internal Server Error"},
      {Route::text(R"({"access_token":"a"})", 401), "Auth error: Microsoft token polling failed with HTTP 401 Unauthorized"},
      {Route::text(R"({"refresh_token":"r"})"), "Auth error: No access token"},
      {Route::text(R"({"access_token":null})"), "Auth error: No access token"},
      {Route::text("<html>Bad gateway</html>", 502), "JSON error: expected value at line 1 column 1"},
      {Route::text("", 400), "JSON error: EOF while parsing a value at line 1 column 0"},
      {Route::text(R"({"error":"slow_down","error":"slow_down"})", 400),
       "JSON error: duplicate field `error` at line 1 column 22"},
      {Route{.status = 302, .headers = {{"Location", "https://login.live.com/elsewhere"}},
             .body = R"({"error":"authorization_pending"})"},
       "null"},
      {Route{.status = 302, .headers = {{"Location", "https://login.live.com/elsewhere"}}},
       "JSON error: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [route, expected] : cases) EXPECT_EQ(poll(route), expected) << route.body;
  EXPECT_EQ(internet.request_count("login.live.com", "/elsewhere"), 0u);
}

TEST_F(DeviceCodeTest, AnswersAreCappedAtOneMebibyte) {
  const std::string pending = R"("error":"authorization_pending")";
  // Bodies padded to exactly the cap and to one byte more, each sent both with a length and
  // chunked.
  const std::string exact = test::json_object_of_size(pending, kCap);
  const std::string over = test::json_object_of_size(pending, kCap + 1);
  const std::string too_large = "Auth error: Microsoft token polling response is too large";
  EXPECT_EQ(poll(Route::text(exact, 400)), "null");
  EXPECT_EQ(poll(Route{.status = 400, .body = exact, .chunked = true}), "null");
  EXPECT_EQ(poll(Route::text(over, 400)), too_large);
  EXPECT_EQ(poll(Route{.status = 400, .body = over, .chunked = true}), too_large);
  // The declared length alone refuses the answer: its body would come after the time-out.
  EXPECT_EQ(poll(Route{.body = "{}", .declared_length = kCap + 1, .body_delay = 30s}), too_large);
  EXPECT_EQ(start(Route{.status = 500, .body = "{}", .declared_length = kCap + 1, .body_delay = 30s}),
            "Auth error: Microsoft device authorization response is too large");
  // The size is judged before the status.
  EXPECT_EQ(start(Route::text(over, 500)), "Auth error: Microsoft device authorization response is too large");
}

// The 1 s total is shorter than the 2 s connect limit. Both a late head and a late body must still
// hit it, so it spans the whole answer and not just connecting.
TEST_F(DeviceCodeTest, TotalTimeOutCoversTheWholeAnswer) {
  constexpr SignInTimeouts quick{.connect = 2s, .total = 1s};
  internet.route(test::kTokenUrl, Route{.status = 400, .body = R"({"error":"authorization_pending"})", .head_delay = 3s});
  auto late_head = poll_microsoft_sign_in(test::kDeviceCode, quick);
  ASSERT_FALSE(late_head);
  EXPECT_TRUE(late_head.error().display().starts_with("Network error: Operation timed out after"))
      << late_head.error().display();

  internet.route(test::kDeviceCodeUrl, Route{.body = test::device_code_answer().dump(), .body_delay = 3s});
  auto late_body = start_microsoft_sign_in(quick);
  ASSERT_FALSE(late_body);
  EXPECT_TRUE(late_body.error().display().starts_with("Network error: Operation timed out after"))
      << late_body.error().display();
}

}  // namespace
}  // namespace qv::auth
