/*
 * Checks the pure parsers that turn Forge's promotions document and NeoForge's version list into
 * candidate loader versions for one game version. The inputs are inline JSON plus one recorded
 * fixture. The cases are tables run in a loop, with the game version streamed on failure so a
 * failing row can be identified.
 */
#include <gtest/gtest.h>

#include "temp_tree.h"
#include "version/loader_lists.h"

namespace qv {
namespace {

using Versions = std::vector<std::string>;

TEST(ForgePromotions, PicksLatestThenRecommendedElseEveryPromotionOfTheVersion) {
  // The non-string 1.18-latest is ignored, so 1.18 falls back to listing every promotion it has,
  // which leaves only the zeta one.
  const Json document = {{"homepage", "x"},
                         {"promos",
                          {{"1.20.1-latest", "47.2.0"},
                           {"1.20.1-recommended", "47.1.0"},
                           {"1.19-latest", "41.1.0"},
                           {"1.19-recommended", "41.1.0"},
                           {"1.7.10-recommended", "10.13.4.1614"},
                           {"1.20-beta", "46.0.2"},
                           {"1.20-alpha", "46.0.1"},
                           {"1.18-latest", 5},
                           {"1.18-zeta", "40.0.1"}}}};
  struct Case {
    std::string version;
    Versions expected;
  };
  // 1.19 shows that equal latest and recommended values collapse to one entry. 1.2 shows that a
  // version which is a prefix of the 1.20 keys matches none of them.
  const Case cases[] = {
      {"1.20.1", {"47.2.0", "47.1.0"}},
      {"1.19", {"41.1.0"}},
      {"1.7.10", {"10.13.4.1614"}},
      {"1.20", {"46.0.1", "46.0.2"}},
      {"1.18", {"40.0.1"}},
      {"1.2", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_forge_promotions(document, c.version), c.expected) << c.version;
  // A promos value that is not an object, or a document that is not an object, gives an empty list
  // rather than an error.
  EXPECT_EQ(parse_forge_promotions(Json{{"promos", Json::array()}}, "1.20.1"), Versions{});
  EXPECT_EQ(parse_forge_promotions(Json::array(), "1.20.1"), Versions{});
}

TEST(ForgePromotions, ReadsTheRealPromotionsDocument) {
  // Uses a real promotions document, so only the shape is checked: the first pick must be that
  // document's latest for 1.20.1.
  const Json document = testing::fixture_json("forge/promotions_slim.json");
  const auto versions = parse_forge_promotions(document, "1.20.1");
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.front(), document["promos"]["1.20.1-latest"]);
}

TEST(NeoforgeVersions, DerivesThePrefixFromTheGameVersion) {
  // 1.X.Y maps to X.Y. with Y defaulting to 0, so 1.21 gives 21.0. and 1.20.1 is the exception
  // that gives 47.1. Versions not starting with 1. are used whole with a dot appended, and
  // surrounding whitespace is trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {"1.20.1", "47.1."}, {"1.21.1", "21.1."}, {"1.20.4", "20.4."},    {"1.21", "21.0."},
      {"1.20", "20.0."},   {"25w14a", "25w14a."}, {"\t1.21 ", "21.0."}, {"26.1", "26.1."},
  };
  for (const auto& [version, prefix] : cases) EXPECT_EQ(neoforge_version_prefix(version), prefix) << version;
}

TEST(NeoforgeVersions, FiltersByPrefixNewestFirst) {
  // The number 7 is skipped, and 21.10.1 must not match the 21.1. prefix. Matches come back newest
  // first.
  const Json document = {{"isSnapshot", false}, {"versions", {"21.0.1", "21.1.1", 7, "21.1.2", "21.10.1", "21.0.2"}}};
  EXPECT_EQ(neoforge_versions_for(document, "1.21.1"), (Versions{"21.1.2", "21.1.1"}));
  EXPECT_EQ(neoforge_versions_for(document, "1.21"), (Versions{"21.0.2", "21.0.1"}));
  // A missing versions field, or one that is not an array, gives an empty list.
  EXPECT_EQ(neoforge_versions_for(Json{{"other", 1}}, "1.21"), Versions{});
  EXPECT_EQ(neoforge_versions_for(Json{{"versions", "21.0.1"}}, "1.21"), Versions{});
}

}  // namespace
}  // namespace qv
