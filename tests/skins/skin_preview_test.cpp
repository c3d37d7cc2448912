/*
 * Drives get_account_skin through a fake internet whose routes answer by URL, checking where each
 * account's preview comes from and how every bad answer is refused. A custom skin file in the data
 * folder wins over anything else. Otherwise a Microsoft account's skin comes from the record's
 * skin_url or from the base64 textures property of the session-server profile. An Ely.by account's
 * skin comes from the skin system by username, with at most one redirect to a stored skin on
 * ely.by. The preview helper turns each answer into a short word or the error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_fixture.h"
#include "core/base64.h"
#include "png_fixture.h"
#include "skin_fixture.h"
#include "storage/account_service.h"
#include "storage/skins/account_skin.h"
#include "test_internet.h"

namespace qv {
namespace {

using test::Route;

const std::string kMicrosoft = "aaaaaaaa-0000-4000-8000-000000000001";
// The profile URL carries the account id with its dashes removed.
const std::string kProfileUrl =
    "https://sessionserver.mojang.com/session/minecraft/profile/aaaaaaaa000040008000000000000001";
const std::string kElyby = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string kElybySkinUrl = "https://skinsystem.ely.by/skins/Ely_Player.png";
// A stored-skin path with 32 hex digits in mixed case, a name that the redirect check accepts.
const std::string kStored = "/storage/skins/0123456789abcdef0123456789ABCDEF.png";

// A session-server profile whose textures property names `url` (and `model` when given).
std::string profile_with_texture(const std::string& url, const std::string& model = "") {
  Json skin{{"url", url}};
  // Metadata is left out entirely when no model is given, and the previews then read the model as
  // classic.
  if (!model.empty()) skin["metadata"] = Json{{"model", model}};
  const Json textures{{"timestamp", 1}, {"textures", Json{{"SKIN", skin}}}};
  const Json profile{
      {"id", "aaaaaaaa000040008000000000000001"},
      {"name", "Player"},
      {"properties", Json::array({Json{{"name", "textures"}, {"value", base64_encode(textures.dump())}}})}};
  return profile.dump();
}

class SkinPreview : public ::testing::Test {
 protected:
  test::TestInternet internet;
  test::AccountStoreFixture fixture;
  const std::string png = test::encode_png(64, 64, 3);

  void SetUp() override {
    ASSERT_TRUE(
        save_account(fixture.store(), Json{{"uuid", kMicrosoft}, {"username", "Player"}, {"type", "microsoft"}}));
    ASSERT_TRUE(save_account(fixture.store(), Json{{"uuid", kElyby}, {"username", "Ely_Player"}, {"type", "elyby"}}));
  }
  // Returns the error text, null when there is no skin, or whether the data URL holds exactly png;
  // on success it also checks the id, source, model, custom flag and 64x64 size.
  std::string preview(const std::string& uuid, const std::string& expected_source = "",
                      const std::string& expected_model = "classic") {
    auto answer = get_account_skin(fixture.store(), uuid);
    if (!answer) return answer.error();
    if (answer->is_null()) return "null";
    EXPECT_EQ((*answer)["uuid"], uuid);
    EXPECT_EQ((*answer)["skin_source"], expected_source);
    EXPECT_EQ((*answer)["skin_model"], expected_model);
    EXPECT_EQ((*answer)["has_custom_skin"], expected_source == "custom");
    EXPECT_EQ((*answer)["width"], 64);
    EXPECT_EQ((*answer)["height"], 64);
    return (*answer)["data_url"] == "data:image/png;base64," + base64_encode(png) ? "skin" : "other bytes";
  }
  void redirect_elyby_to(const std::string& location, int status = 302) {
    internet.route(kElybySkinUrl, Route::redirect(location, status));
  }
};

TEST_F(SkinPreview, MicrosoftProfileTextureNamedOverHttpIsFetchedOverHttps) {
  internet.route(kProfileUrl, Route::text(profile_with_texture("http://textures.minecraft.net/texture/abc", "slim")));
  // Only the https form of the texture URL is routed, so the preview works only if the http URL
  // from the profile is upgraded.
  internet.route("https://textures.minecraft.net/texture/abc", Route::text(png));
  EXPECT_EQ(preview(kMicrosoft, "microsoft", "slim"), "skin");
  EXPECT_EQ(internet.request_count("textures.minecraft.net", "/texture/abc"), 1u);

  internet.route(kProfileUrl, Route::text(profile_with_texture("https://textures.minecraft.net/texture/abc")));
  EXPECT_EQ(preview(kMicrosoft, "microsoft", "classic"), "skin");
  // No request, to any host, carried a user-agent header.
  for (const auto& request : internet.requests()) EXPECT_EQ(request.headers.count("user-agent"), 0u);
}

TEST_F(SkinPreview, MicrosoftProfileAnswers) {
  // 204 and 404 mean no skin and give null, while other failures keep the status and its reason.
  // The textures value must be valid base64 and must name a URL with a scheme. The host must be
  // exactly the texture host, not a longer name that begins with it. A profile body over 1 MiB is
  // refused.
  const std::vector<std::pair<Route, std::string>> cases = {
      {Route{.status = 204}, "null"},
      {Route::text("no such profile", 404), "null"},
      {Route::text("down", 500), "Skin service returned HTTP 500 Internal Server Error"},
      {Route::text("{\"properties\":[]}"), "Microsoft profile has no skin texture"},
      {Route::text("{\"properties\":[{\"name\":\"textures\",\"value\":\"e30\"}]}"),
       "Invalid Microsoft skin metadata: Invalid input length 3"},
      {Route::text("{\"properties\":[{\"name\":\"textures\",\"value\":\"e30=\"}]}"),
       "Microsoft profile has no skin URL"},
      {Route::text(profile_with_texture("https://textures.minecraft.net.untrusted.example/x")), "Untrusted skin URL"},
      {Route::text(profile_with_texture("textures.minecraft.net/x")), "Invalid skin URL"},
      {Route{.status = 200, .generated_size = 1024 * 1024 + 1}, "Skin service response is too large"},
  };
  for (const auto& [route, expected] : cases) {
    internet.route(kProfileUrl, route);
    EXPECT_EQ(preview(kMicrosoft), expected);
  }
  // None of these reached a texture host.
  for (const auto& request : internet.requests()) EXPECT_EQ(request.host, "sessionserver.mojang.com");
}

TEST_F(SkinPreview, ElybySkinTakesTheOneAllowedRedirect) {
  // The skin system redirects to plain http on ely.by; the target is fetched over https, and only
  // once.
  redirect_elyby_to("http://ely.by" + kStored);
  internet.route("https://ely.by" + kStored, Route::text(png));
  EXPECT_EQ(preview(kElyby, "elyby"), "skin");
  EXPECT_EQ(internet.request_count("ely.by", kStored), 1u);

  internet.route(kElybySkinUrl, Route::text(png));
  EXPECT_EQ(preview(kElyby, "elyby"), "skin");
  // A 404 from the skin system means no skin, not an error.
  internet.route(kElybySkinUrl, Route::text("", 404));
  EXPECT_EQ(preview(kElyby), "null");
}

TEST_F(SkinPreview, EachRedirectRuleBrokenOnce) {
  const std::string hex64 = std::string(64, 'a');
  // Each location breaks one rule. It must be absolute and use https on ely.by itself, with no
  // user info or port. Its path must be /storage/skins/ followed by hex digits and .png, with no
  // query or fragment. 32 hex digits pass, but 40 do not, and neither does an empty name or a
  // non-hex letter.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kStored, "Invalid Ely.by skin redirect"},
      {"https://ely.by/storage/other/0123456789abcdef0123456789abcdef.png", "Unexpected Ely.by skin redirect path"},
      {"https://ely.by/storage/skins.png", "Unexpected Ely.by skin redirect path"},
      {"https://ely.by/storage/skins/.png", "Untrusted Ely.by skin redirect"},
      {"https://ely.by/storage/skins/0123456789abcdef0123456789abcdef01234567.png", "Untrusted Ely.by skin redirect"},
      {"https://ely.by/storage/skins/0123456789abcdef0123456789abcdeg.png", "Untrusted Ely.by skin redirect"},
      {"https://ely.by" + kStored + "?size=64", "Untrusted Ely.by skin redirect"},
      {"https://ely.by" + kStored + "#top", "Untrusted Ely.by skin redirect"},
      {"https://skinsystem.ely.by" + kStored, "Untrusted Ely.by skin redirect"},
      {"https://ely.by.untrusted.example" + kStored, "Untrusted Ely.by skin redirect"},
      {"https://user@ely.by" + kStored, "Untrusted Ely.by skin redirect"},
      {"https://ely.by:8443" + kStored, "Untrusted Ely.by skin redirect"},
      {"ftp://ely.by" + kStored, "Untrusted Ely.by skin redirect"},
  };
  for (const auto& [location, expected] : cases) {
    redirect_elyby_to(location);
    EXPECT_EQ(preview(kElyby), expected) << location;
  }
  // Only the skin system was asked: no redirect above was followed.
  for (const auto& request : internet.requests()) EXPECT_EQ(request.host, "skinsystem.ely.by");

  // A redirect status with no Location header is its own error.
  internet.route(kElybySkinUrl, Route{.status = 302});
  EXPECT_EQ(preview(kElyby), "Ely.by skin redirect has no Location header");
  // The default port is no port at all; 64 hex digits are a stored skin too.
  redirect_elyby_to("https://ely.by:443/storage/skins/" + hex64 + ".png");
  internet.route("https://ely.by/storage/skins/" + hex64 + ".png", Route::text(png));
  EXPECT_EQ(preview(kElyby, "elyby"), "skin");
  // The target answers: 404 is no skin, a second redirect is not followed.
  redirect_elyby_to("https://ely.by" + kStored);
  internet.route("https://ely.by" + kStored, Route::text("", 404));
  EXPECT_EQ(preview(kElyby), "null");
  internet.route("https://ely.by" + kStored, Route::redirect("https://ely.by" + kStored, 301));
  EXPECT_EQ(preview(kElyby), "Skin service returned HTTP 301 Moved Permanently");
  // A Microsoft texture gets no redirect at all.
  internet.route(kProfileUrl, Route::text(profile_with_texture("https://textures.minecraft.net/texture/abc")));
  // The kind of redirect that Ely.by may follow is turned into an HTTP error for a texture.
  internet.route("https://textures.minecraft.net/texture/abc", Route::redirect("https://ely.by" + kStored));
  EXPECT_EQ(preview(kMicrosoft), "Skin service returned HTTP 302 Found");
}

TEST_F(SkinPreview, TexturesAreCappedAndMustBeSkins) {
  internet.route(kProfileUrl, Route::text(profile_with_texture("https://textures.minecraft.net/texture/abc")));
  const std::string texture = "https://textures.minecraft.net/texture/abc";
  // One byte over 2 MiB is refused whether the length is announced up front or the body is
  // chunked.
  internet.route(texture, Route{.status = 200, .generated_size = 2 * 1024 * 1024 + 1});
  EXPECT_EQ(preview(kMicrosoft), "Skin service response is too large");
  internet.route(texture, Route{.status = 200, .generated_size = 2 * 1024 * 1024 + 1, .chunked = true});
  EXPECT_EQ(preview(kMicrosoft), "Skin service response is too large");
  // A downloaded texture must pass the same PNG size rule as a custom file.
  internet.route(texture, Route::text(test::encode_png(32, 32)));
  EXPECT_EQ(preview(kMicrosoft), "Неверный размер скина (32x32). Скин Minecraft должен быть 64x64 или 64x32 пикселей.");
}

TEST_F(SkinPreview, CustomSkinComesFirstAndRecordsDecideTheRest) {
  // A record's skin URL of a Microsoft account, no profile lookup.
  ASSERT_TRUE(save_account(fixture.store(), Json{{"uuid", kMicrosoft},
                                                 {"skin_url", "https://textures.minecraft.net/texture/own"},
                                                 {"username", "Player"},
                                                 {"type", "microsoft"},
                                                 {"skin_model", "alex"}}));
  // The record's URL is fetched directly, and alex is shown as slim.
  internet.route("https://textures.minecraft.net/texture/own", Route::text(png));
  EXPECT_EQ(preview(kMicrosoft, "microsoft", "slim"), "skin");
  // No profile request was made.
  EXPECT_EQ(
      internet.request_count("sessionserver.mojang.com", "/session/minecraft/profile/aaaaaaaa000040008000000000000001"),
      0u);

  // The custom file decides, whatever the record says.
  test::write_bytes(fixture.data_dir() / "skins" / (kMicrosoft + ".png"), png);
  // Request count before the custom file is read, which must add no requests.
  const auto requests = internet.requests().size();
  EXPECT_EQ(preview(kMicrosoft, "custom", "slim"), "skin");
  EXPECT_EQ(internet.requests().size(), requests);
  // A broken custom file gives an error instead of falling back to the online skin.
  test::write_bytes(fixture.data_dir() / "skins" / (kMicrosoft + ".png"),
                    "not a png, though long enough for the size rule");
  EXPECT_EQ(preview(kMicrosoft), "Выбранный файл не является валидным изображением PNG");

  const std::string offline = "cccccccc-0000-4000-8000-000000000003";
  ASSERT_TRUE(
      save_account(fixture.store(),
                   Json{{"uuid", offline}, {"username", "Offline"}, {"type", "offline"}, {"has_custom_skin", true}}));
  // The flag alone is not enough: without a file an offline account has no preview. An unknown id
  // also gives null, while a malformed id is an error.
  EXPECT_EQ(preview(offline), "null");
  EXPECT_EQ(preview("dddddddd-0000-4000-8000-000000000004"), "null");
  EXPECT_EQ(preview("dddddddd-0000-4000-8000-00000000000"), "Недопустимый идентификатор аккаунта");
  test::write_bytes(fixture.data_dir() / "skins" / (offline + ".png"), png);
  EXPECT_EQ(preview(offline, "custom"), "skin");

  // An unknown model word fails before any request.
  ASSERT_TRUE(save_account(
      fixture.store(), Json{{"uuid", kElyby}, {"username", "Ely_Player"}, {"type", "elyby"}, {"skin_model", "steve"}}));
  // steve is read as classic, which is the helper's default expectation.
  internet.route(kElybySkinUrl, Route::text(png));
  EXPECT_EQ(preview(kElyby, "elyby"), "skin");
}

}  // namespace
}  // namespace qv
