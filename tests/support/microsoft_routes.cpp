/*
 * Builds the answer of each step of a Microsoft account sign-in, from the device code through the
 * Xbox tokens to the game profile, and routes them all on the test internet. Each answer carries
 * the token constants from the header, so a test can look for those texts in requests, files and
 * logs. json_object_of_size makes a JSON body of an exact byte length.
 */
#include "microsoft_routes.h"

#include <stdexcept>

namespace qv::test {

Json device_code_answer() {
  return Json{{"user_code", "ABCD-EFGH"},
              {"device_code", kDeviceCode},
              {"verification_uri", "https://www.microsoft.com/link"},
              {"expires_in", 900},
              {"interval", 5},
              {"message", "To sign in, use a web browser to open the page https://www.microsoft.com/link"}};
}

Json token_answer() {
  return Json{{"token_type", "bearer"},
              {"expires_in", 3600},
              {"scope", "XboxLive.signin offline_access"},
              {"access_token", kMicrosoftAccessToken},
              {"refresh_token", kMicrosoftRefreshToken},
              {"user_id", "AAAAAAAAAAAAAAAA"}};
}

// The user hash here and in the XSTS answer is the same kUserHash, so both steps agree on it.
Json xbox_user_answer() {
  return Json{{"IssueInstant", "2024-01-01T00:00:00.0000000Z"},
              {"NotAfter", "2024-01-15T00:00:00.0000000Z"},
              {"Token", kXboxUserToken},
              {"DisplayClaims", {{"xui", Json::array({{{"uhs", kUserHash}}})}}}};
}

Json xsts_answer() {
  return Json{{"IssueInstant", "2024-01-01T00:00:00.0000000Z"},
              {"NotAfter", "2024-01-02T00:00:00.0000000Z"},
              {"Token", kXstsToken},
              {"DisplayClaims", {{"xui", Json::array({{{"uhs", kUserHash}}})}}}};
}

Json login_with_xbox_answer() {
  return Json{{"username", "6d1b8a20-0000-4000-8000-000000000000"},
              {"roles", Json::array()},
              {"access_token", kMinecraftAccessToken},
              {"token_type", "Bearer"},
              {"expires_in", 86400}};
}

Json profile_answer() {
  return Json{{"id", kProfileId},
              {"name", "Notch"},
              {"skins", Json::array({{{"id", "6a6e65e5-76dd-4c3c-a625-162924514568"},
                                      {"state", "ACTIVE"},
                                      {"url", "http://textures.minecraft.net/texture/292009a4925b58f02c77dadc3ecef07ea4c7472f64e0fdc32ce5522489362680"},
                                      {"variant", "CLASSIC"}}})},
              {"capes", Json::array()}};
}

// Fixed routes, so repeated calls to one step get the same answer each time.
void route_microsoft_sign_in(TestInternet& internet) {
  internet.route(kDeviceCodeUrl, Route::text(device_code_answer().dump()));
  internet.route(kTokenUrl, Route::text(token_answer().dump()));
  internet.route(kXboxUserUrl, Route::text(xbox_user_answer().dump()));
  internet.route(kXstsUrl, Route::text(xsts_answer().dump()));
  internet.route(kLoginWithXboxUrl, Route::text(login_with_xbox_answer().dump()));
  internet.route(kProfileUrl, Route::text(profile_answer().dump()));
}

// Builds {members,"pad":"aaa…"} and sizes the padding so the total is exactly size. With empty
// members the frame {"pad":""} is 10 bytes, so size 20 gives ten 'a's. With members "a":1 the head
// grows by 6 bytes and size 20 leaves four. A size below the frame throws invalid_argument.
std::string json_object_of_size(const std::string& members, std::size_t size) {
  const std::string head = "{" + members + (members.empty() ? "" : ",") + "\"pad\":\"";
  const std::string tail = "\"}";
  if (size < head.size() + tail.size()) throw std::invalid_argument("json_object_of_size: size too small");
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

}  // namespace qv::test
