/*
 * Tests microsoft_account_record, which turns a Minecraft profile, a token answer, an optional
 * refresh token and the current time into the stored account JSON. The checks cover the exact key
 * set in byte order, an expiry of now plus lifetime that saturates at the 64-bit ends, and the
 * skin address and model taken from the first skin only. xsts_error_text is checked to map known
 * XSTS codes to texts and every other code to one fallback.
 */
#include <gtest/gtest.h>

#include <limits>

#include "auth/microsoft_login.h"
#include "core/json.h"

namespace qv::auth {
namespace {

// Fixed clock value so each expiry is a plain sum, for example 1700000000 + 3600 = 1700003600.
constexpr std::int64_t kNow = 1'700'000'000;

McProfileResponse profile_with(std::vector<McProfileSkin> skins) {
  return McProfileResponse{.id = "0123456789abcdef0123456789abcdef", .name = "Steve", .skins = std::move(skins)};
}

TEST(MicrosoftAccountRecord, HoldsExactlyItsKeysInByteOrder) {
  const Json record = microsoft_account_record(
      profile_with({{"http://textures.minecraft.net/texture/abc", "Slim"}, {"https://x/2", "classic"}}),
      MinecraftTokenResponse{.access_token = "mc-token", .expires_in = 3600}, "ms-refresh", kNow);
  EXPECT_EQ(to_compact_json(record),
            R"({"access_token":"mc-token","expires_at":1700003600,"refresh_token":"ms-refresh",)"
            R"("skin_model":"slim","skin_source":"microsoft","skin_url":"https://textures.minecraft.net/texture/abc",)"
            R"("type":"microsoft","username":"Steve","uuid":"0123456789abcdef0123456789abcdef"})");
}

TEST(MicrosoftAccountRecord, WithoutSkinsOrRefreshTokenOrLifetime) {
  const Json record = microsoft_account_record(profile_with({}), MinecraftTokenResponse{.access_token = "t"},
                                               std::nullopt, kNow);
  EXPECT_FALSE(record.contains("skin_url"));
  EXPECT_FALSE(record.contains("skin_model"));
  EXPECT_TRUE(record["refresh_token"].is_null());
  // Without expires_in a lifetime of 86400 seconds (one day) is assumed.
  EXPECT_EQ(record["expires_at"], kNow + 86400);
}

TEST(MicrosoftAccountRecord, LifetimeGivesTheExpiry) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // Zero and negative lifetimes are added as they come. max plus kNow would pass the 64-bit limit
  // and stays at max, and min plus kNow fits, so it is added normally.
  const std::pair<std::optional<std::int64_t>, std::int64_t> cases[] = {
      {std::nullopt, kNow + 86400}, {3600, kNow + 3600}, {0, kNow}, {-60, kNow - 60}, {max, max}, {min, min + kNow},
  };
  for (const auto& [lifetime, expected] : cases) {
    const Json record = microsoft_account_record(
        profile_with({}), MinecraftTokenResponse{.access_token = "t", .expires_in = lifetime}, std::nullopt, kNow);
    EXPECT_EQ(record["expires_at"].get<std::int64_t>(), expected) << lifetime.value_or(-1);
  }
  // Past the 64-bit range the expiry stays at its end instead of wrapping around.
  const Json late = microsoft_account_record(profile_with({}), MinecraftTokenResponse{.access_token = "t", .expires_in = max},
                                             std::nullopt, -1);
  // With now = -1, max + (-1) = max - 1 fits, so there is no clamping; the min case would go below
  // the range and stays at min.
  EXPECT_EQ(late["expires_at"].get<std::int64_t>(), max - 1);
  const Json early = microsoft_account_record(
      profile_with({}), MinecraftTokenResponse{.access_token = "t", .expires_in = min}, std::nullopt, -1);
  EXPECT_EQ(early["expires_at"].get<std::int64_t>(), min);
}

TEST(MicrosoftAccountRecord, SkinModelAndAddressFromTheFirstSkin) {
  struct Case {
    std::string url;
    std::string variant;
    std::string expected_url;
    std::string expected_model;
  };
  const Case cases[] = {
      {"http://textures.minecraft.net/texture/1", "slim", "https://textures.minecraft.net/texture/1", "slim"},
      {"https://textures.minecraft.net/texture/1", "SLIM", "https://textures.minecraft.net/texture/1", "slim"},
      {"http://textures.minecraft.net/a?http://textures.minecraft.net/b", "sLiM",
       "https://textures.minecraft.net/a?http://textures.minecraft.net/b", "slim"},
      {"x http://textures.minecraft.net/a", "", "x https://textures.minecraft.net/a", "classic"},
      {"http://textures.minecraft.net.evil/a", "classic", "http://textures.minecraft.net.evil/a", "classic"},
      {"http://other.host/texture", "alex", "http://other.host/texture", "classic"},
      {"HTTP://textures.minecraft.net/a", "slim ", "HTTP://textures.minecraft.net/a", "classic"},
      {"u", "slims", "u", "classic"},
  };
  for (const Case& c : cases) {
    const Json record = microsoft_account_record(profile_with({{c.url, c.variant}, {"second", "slim"}}),
                                                 MinecraftTokenResponse{.access_token = "t"}, std::nullopt, kNow);
    EXPECT_EQ(record["skin_url"], c.expected_url) << c.url;
    EXPECT_EQ(record["skin_model"], c.expected_model) << c.variant;
  }
}

TEST(XstsErrors, EachCodeHasItsText) {
  EXPECT_EQ(xsts_error_text(2148916233), "Account has no Xbox profile. Create one at https://www.xbox.com.");
  EXPECT_EQ(xsts_error_text(2148916235), "Xbox Live is not available in your region.");
  EXPECT_EQ(xsts_error_text(2148916238), "Child account must be added to a Family.");
  EXPECT_EQ(xsts_error_text(2148916236), "XSTS authentication failed.");
  // Unknown codes, 0 included, fall back to the general failure text.
  EXPECT_EQ(xsts_error_text(0), "XSTS authentication failed.");
}

}  // namespace
}  // namespace qv::auth
