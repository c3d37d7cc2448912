#include <gtest/gtest.h>

#include "temp_tree.h"
#include "test_internet.h"
#include "version/catalogue_fetch.h"

namespace qv {
namespace {

constexpr const char* kManifestUrl = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
constexpr const char* kMetaUrl = "https://piston-meta.mojang.com/v1/packages/abc/1.20.1.json";

// A metadata document of exactly `size` bytes with the id 1.20.1.
std::string meta_of_size(std::size_t size) {
  const std::string head = R"({"id":"1.20.1","pad":")";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

TEST(CatalogueFetch, ReadsTheManifestFromItsTextSoRepeatedFieldsAreSeen) {
  test::TestInternet internet;
  internet.route(kManifestUrl, test::Route::text(testing::read_fixture("mojang/version_manifest_v2.json")));
  auto manifest = fetch_version_manifest();
  ASSERT_TRUE(manifest) << manifest.error().display();
  EXPECT_EQ(manifest->latest.release, "26.2");

  internet.route(kManifestUrl, test::Route::text(R"({"latest":{"release":"a","snapshot":"b","snapshot":"c"},"versions":[]})"));
  EXPECT_EQ(fetch_version_manifest().error().display(), "JSON error: duplicate field `snapshot`");
  internet.route(kManifestUrl, test::Route::text("gone", 404));
  EXPECT_EQ(fetch_version_manifest().error().display(), "Download error: Metadata request failed with HTTP 404 Not Found");
}

TEST(CatalogueFetch, CapsVersionMetadataAtSixteenMebibytesAsItStreams) {
  test::TestInternet internet;
  const std::size_t cap = 16 * 1024 * 1024;
  internet.route(kMetaUrl, test::Route{.body = meta_of_size(cap), .chunked = true});
  auto exact = fetch_version_meta("1.20.1", kMetaUrl);
  EXPECT_TRUE(exact) << exact.error().display();
  internet.route(kMetaUrl, test::Route{.body = meta_of_size(cap + 1), .chunked = true});
  EXPECT_EQ(fetch_version_meta("1.20.1", kMetaUrl).error().display(), "Download error: Version metadata is too large");

  internet.route(kMetaUrl, test::Route::redirect("https://example.com/1.20.1.json"));
  EXPECT_EQ(fetch_version_meta("1.20.1", kMetaUrl).error().display(),
            "Download error: Version metadata request failed with HTTP 302 Found");
  EXPECT_EQ(fetch_version_meta("1.20.1", "not a url").error().display(), "Download error: Invalid version metadata URL");
  EXPECT_EQ(fetch_version_meta("1.20.1", "https://piston-data.mojang.com/x.json").error().display(),
            "Download error: Version metadata must use an official Mojang HTTPS URL");
  // The metadata client sends no user agent.
  for (const auto& request : internet.requests()) EXPECT_FALSE(request.headers.contains("user-agent"));
}

TEST(CatalogueFetch, ListsLoaderVersionsFromTheirServices) {
  test::TestInternet internet;
  internet.route("https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json",
                 test::Route::text(R"({"promos":{"1.20.1-latest":"47.2.0","1.20.1-recommended":"47.1.0"}})"));
  internet.route("https://maven.neoforged.net/api/maven/versions/releases/net/neoforged/neoforge",
                 test::Route::text(R"({"versions":["21.0.1","21.1.1","21.1.2","21.10.1"]})"));
  internet.route("https://meta.fabricmc.net/v2/versions/loader/1.20.1", test::Route::text(R"({"not":"a list"})"));

  EXPECT_EQ(fetch_forge_versions("1.20.1").value(), (std::vector<std::string>{"47.2.0", "47.1.0"}));
  EXPECT_EQ(fetch_neoforge_versions("1.21.1").value(), (std::vector<std::string>{"21.1.2", "21.1.1"}));
  EXPECT_EQ(fetch_fabric_versions("1.20.1").value(), (Json{{"not", "a list"}}));
  EXPECT_EQ(fetch_forge_versions("1.20.").error().display(), "Download error: Invalid Minecraft version");
  EXPECT_EQ(internet.requests().size(), 3u);
}

}  // namespace
}  // namespace qv
