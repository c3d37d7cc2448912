/*
 * Unit tests for the pure parts of the server catalogue and download code. They cover which
 * platforms have a catalogue, how version strings compare, and how Paper and Purpur catalogue
 * answers become a newest-first version list. They also cover which redirects and download URLs
 * are followed or accepted, and how the first stable Paper build is picked from a builds list. The
 * Paper build tests read real-shaped answers from the fixtures directory and change one field at a
 * time to produce each refusal.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_server.h"
#include "mods/server_id.h"
#include "server/server_client.h"
#include "server/server_install.h"
#include "server/server_versions.h"

namespace qv {
namespace {

// Reads and parses a JSON file under the directory named by QV_FIXTURES_DIR.
Json fixture(const std::string& relative) {
  return Json::parse(test::read_file(std::string(QV_FIXTURES_DIR) + "/" + relative));
}

TEST(ServerPlatforms, OnlyPaperAndPurpurHaveACatalogue) {
  EXPECT_TRUE(is_catalogue_platform("paper"));
  EXPECT_TRUE(is_catalogue_platform("purpur"));
  // Matching is exact and case-sensitive, so "Paper" and the empty name are refused, as are the
  // other platforms.
  for (std::string_view other : {"spigot", "craftbukkit", "Paper", "forge", ""}) EXPECT_FALSE(is_catalogue_platform(other));
}

TEST(ServerVersions, CompareNewestFirstByNumberedPieces) {
  struct Case {
    std::string_view a, b;
    int expected;
  };
  // Each row is also checked swapped, so the comparison must be antisymmetric, and -1 means a
  // sorts first as the newer version. Pieces compare as numbers: 1.21.10 comes before 1.21.4, and
  // 1.9 after 1.10. An extra piece wins a tie, so 1.20.0 comes before 1.20. An empty piece reads
  // as 0, so 1..2 equals 1.0.2. A non-numeric piece, or a piece above 4294967295, makes the pair
  // compare equal.
  const Case cases[] = {
      {"1.21.10", "1.21.4", -1}, {"1.20.1", "1.20", -1}, {"1.20", "1.19.4", -1}, {"1.20.0", "1.20", -1},
      {"1.21a", "1.0", 0},       {"1.21", "1.21", 0},    {"1..2", "1.0.2", 0},   {"4294967296", "0", 0},
      {"4294967295", "1", -1},   {"1.9", "1.10", 1},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(compare_server_versions(a, b), expected) << a << " vs " << b;
    EXPECT_EQ(compare_server_versions(b, a), -expected) << b << " vs " << a;
  }
}

TEST(ServerVersions, PaperGroupsAreReadInNameOrderThenSortedAndFiltered) {
  const Json catalogue = {
      {"project", {{"id", "paper"}, {"name", "Paper"}}},
      {"versions",
       {{"1.21", {"1.21.4", "1.21.10", "1.21", "1.21.4-pre1", "1.21 x", 5}},
        {"1.20", {"1.20.6", "1.21"}},
        {"old", "not a list"}}},
  };
  // Read from the expected list: pre-release ids, ids with a space and non-strings are dropped.
  // The 1.21 that appears again in the 1.20 group shows up once, and the group whose value is not
  // a list adds nothing.
  EXPECT_EQ(catalogue_versions("paper", catalogue),
            (std::vector<std::string>{"1.21.10", "1.21.4", "1.21", "1.20.6"}));
}

TEST(ServerVersions, PurpurListAndShapesThatDoNotFit) {
  const Json purpur = {{"project", "purpur"}, {"metadata", {{"current", "1.21.8"}}},
                       {"versions", {"1.14.1", "1.21.8", "1.21.10", "1.19"}}};
  // Purpur's flat list is sorted newest first; metadata.current plays no part in the result.
  EXPECT_EQ(catalogue_versions("purpur", purpur), (std::vector<std::string>{"1.21.10", "1.21.8", "1.19", "1.14.1"}));
  // Each platform needs its own shape. Purpur given grouped versions, Paper given a flat list, a
  // non-object, or no versions key all yield an empty list rather than an error.
  EXPECT_TRUE(catalogue_versions("purpur", Json{{"versions", {{"1.21", {"1.21.1"}}}}}).empty());
  EXPECT_TRUE(catalogue_versions("paper", Json{{"versions", {"1.21.1"}}}).empty());
  EXPECT_TRUE(catalogue_versions("paper", Json::array()).empty());
  EXPECT_TRUE(catalogue_versions("paper", Json{{"project", "paper"}}).empty());
}

TEST(ServerClient, RedirectsStayOnTheServerHostsForThreeHops) {
  auto url = [](std::string_view text) { return *net::Url::parse(text); };
  // The earlier URLs of a download, first request included. A case's chain_size takes that many of
  // them as the hops made so far.
  const std::vector<net::Url> chain = {url("https://fill.papermc.io/a"), url("https://fill-data.papermc.io/b"),
                                       url("https://api.papermc.io/c"), url("https://api.purpurmc.org/d")};
  struct Case {
    std::string_view target;
    std::size_t chain_size;
    bool follow;
  };
  // With a chain of up to 3 URLs a redirect is followed, and with 4 it is refused, so at most
  // three redirects are taken. The target must also be https on a listed host. An explicit port
  // such as 8443 is allowed, but the bare parent domain is not.
  const Case cases[] = {
      {"https://fill-data.papermc.io/x", 1, true}, {"https://api.purpurmc.org:8443/x", 3, true},
      {"https://fill-data.papermc.io/x", 4, false}, {"http://fill-data.papermc.io/x", 1, false},
      {"https://papermc.io/x", 1, false},           {"https://evil.example/x", 1, false},
  };
  for (const auto& [target, size, follow] : cases)
    EXPECT_EQ(server_redirect_policy(url(target), std::span(chain).first(size)), follow) << target << " " << size;
}

TEST(ServerClient, DownloadUrlMustBeHttpsOnThePlatformsHosts) {
  struct Case {
    std::string_view url, platform, expected;
  };
  // The host must belong to the named platform, and an unknown platform accepts none. Any user
  // info is refused, even an empty user with a password. A host extended by another domain is
  // refused, and a relative URL fails as invalid rather than untrusted.
  const Case cases[] = {
      {"https://fill-data.papermc.io/v1/objects/a/paper.jar", "paper", "ok"},
      {"https://api.papermc.io/x.jar", "paper", "ok"},
      {"https://fill.papermc.io/x.jar", "paper", "ok"},
      {"https://api.purpurmc.org/v2/purpur/1.21/latest/download", "purpur", "ok"},
      {"https://api.purpurmc.org/x.jar", "paper", "Untrusted server download URL"},
      {"https://fill-data.papermc.io/x.jar", "purpur", "Untrusted server download URL"},
      {"https://fill-data.papermc.io/x.jar", "spigot", "Untrusted server download URL"},
      {"http://fill-data.papermc.io/x.jar", "paper", "Untrusted server download URL"},
      {"https://user@fill-data.papermc.io/x.jar", "paper", "Untrusted server download URL"},
      {"https://:secret@fill-data.papermc.io/x.jar", "paper", "Untrusted server download URL"},
      {"https://fill-data.papermc.io.evil.example/x.jar", "paper", "Untrusted server download URL"},
      {"/v1/objects/a/paper.jar", "paper", "Invalid server download URL"},
  };
  for (const auto& [url, platform, expected] : cases) {
    auto checked = check_server_download_url(url, platform);
    EXPECT_EQ(checked ? "ok" : checked.error(), expected) << url << " for " << platform;
  }
}

// The alpha build comes first and is skipped. Of the two stable builds the first wins, which shows
// in the second's changed URL not being returned.
TEST(PaperBuilds, FirstStableBuildOfTheRealAnswerShape) {
  const Json alpha = fixture("paper/v3/projects_paper_1_21_9-rc1_builds_36.json");
  const Json stable = fixture("paper/v3/projects_paper_1_21_6_builds_46.json");
  Json second_stable = stable;
  second_stable["downloads"]["server:default"]["url"] = "https://fill-data.papermc.io/second.jar";
  auto found = find_paper_download(Json::array({alpha, stable, second_stable}));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->url,
            "https://fill-data.papermc.io/v1/objects/bfca155b4a6b45644bfc1766f4e02a83c736e45fcc060e8788c71d6e7b3d56f6/"
            "paper-1.21.6-46.jar");
  EXPECT_EQ(found->sha256, "bfca155b4a6b45644bfc1766f4e02a83c736e45fcc060e8788c71d6e7b3d56f6");
}

TEST(PaperBuilds, RefusalsOfBrokenBuildLists) {
  const Json stable = fixture("paper/v3/projects_paper_1_21_6_builds_46.json");
  // Returns a one-build list in which the pointer's target is set to value. When value is empty,
  // the last key of the pointer is erased from its parent instead.
  auto with = [&](const std::string& pointer, std::optional<Json> value) {
    Json build = stable;
    if (value) build[Json::json_pointer(pointer)] = *value;
    else build[Json::json_pointer(pointer).parent_pointer()].erase(Json::json_pointer(pointer).back());
    return Json::array({build});
  };
  const std::string no_stable = "No stable Paper build for this Minecraft version";
  struct Case {
    Json builds;
    std::string expected;
  };
  // An object instead of an array counts as no stable build. Both "stable" and "BETA" as the
  // channel count as not stable. The sha256 must be 64 hex characters: 63, or a non-hex 'g', are
  // invalid, while uppercase hex passes.
  const Case cases[] = {
      {Json::object(), no_stable},
      {Json::array(), no_stable},
      {with("/channel", Json("stable")), no_stable},
      {with("/channel", Json("BETA")), no_stable},
      {with("/downloads/server:default/url", std::nullopt), "Paper download URL missing"},
      {with("/downloads/server:default/url", Json(5)), "Paper download URL missing"},
      {with("/downloads/server:default", Json("x")), "Paper download URL missing"},
      {with("/downloads/server:default/checksums", std::nullopt), "Paper checksum missing"},
      {with("/downloads/server:default/checksums/sha256", Json(nullptr)), "Paper checksum missing"},
      {with("/downloads/server:default/checksums/sha256", Json(std::string(63, 'a'))), "Paper checksum invalid"},
      {with("/downloads/server:default/checksums/sha256", Json(std::string(63, 'a') + "g")), "Paper checksum invalid"},
      {with("/downloads/server:default/checksums/sha256", Json(std::string(64, 'F'))), "ok"},
  };
  for (const auto& [builds, expected] : cases) {
    auto found = find_paper_download(builds);
    EXPECT_EQ(found ? "ok" : found.error(), expected) << builds.dump();
  }
}

}  // namespace
}  // namespace qv
