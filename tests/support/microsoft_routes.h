#pragma once

#include <cstddef>
#include <string>

#include "core/json.h"
#include "test_internet.h"

namespace qv::test {

// The Microsoft sign-in services as the test internet serves them.
inline constexpr const char* kDeviceCodeUrl = "https://login.live.com/oauth20_connect.srf";
inline constexpr const char* kTokenUrl = "https://login.live.com/oauth20_token.srf";
inline constexpr const char* kXboxUserUrl = "https://user.auth.xboxlive.com/user/authenticate";
inline constexpr const char* kXstsUrl = "https://xsts.auth.xboxlive.com/xsts/authorize";
inline constexpr const char* kLoginWithXboxUrl = "https://api.minecraftservices.com/authentication/login_with_xbox";
inline constexpr const char* kProfileUrl = "https://api.minecraftservices.com/minecraft/profile";

// Distinct token texts, so that a test can look for them anywhere.
inline constexpr const char* kMicrosoftAccessToken = "EwAQA+pvBAAUMs-access.token_1";
inline constexpr const char* kMicrosoftRefreshToken = "M.C107_BAY.0.U.-refresh*token!";
inline constexpr const char* kXboxUserToken = "eyJlbmMiOiJBMTI4Q0JDK0hTMjU2-xbl";
inline constexpr const char* kXstsToken = "eyJlbmMiOiJBMTI4Q0JDK0hTMjU2-xsts";
inline constexpr const char* kMinecraftAccessToken = "eyJraWQiOiJhYzg0YSIsImFsZyI6IkhTMjU2In0-mc";
inline constexpr const char* kUserHash = "2535405290989012";
inline constexpr const char* kDeviceCode = "DAQABAAEAAAD--_device.code~1";
inline constexpr const char* kProfileId = "069a79f444e94726a5befca90e38aaf5";

// The answers of a successful sign-in, shaped as the services send them.
Json device_code_answer();
Json token_answer();
Json xbox_user_answer();
Json xsts_answer();
Json login_with_xbox_answer();
Json profile_answer();

// Routes every step of a successful sign-in.
void route_microsoft_sign_in(TestInternet& internet);

// A JSON object of exactly `size` bytes: `members` (an object's members without the
// braces, may be empty) followed by one padding string member.
std::string json_object_of_size(const std::string& members, std::size_t size);

}  // namespace qv::test
