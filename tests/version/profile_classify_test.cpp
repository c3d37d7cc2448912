/*
 * Tests the content and name checks that decide which loader a profile or folder belongs to:
 * classify_version_profile, forge_folder_matches and neoforge_to_minecraft_version. All cases are
 * tables. The first test orders hand-made profiles to show which check wins when several apply,
 * and the second runs real loader profiles from fixtures.
 */
#include <gtest/gtest.h>

#include "temp_tree.h"
#include "version/profile_classify.h"

namespace qv {
namespace {

TEST(ClassifyVersionProfile, FollowsTheOrderOfTheTests) {
  const std::string launchwrapper = "net.minecraft.launchwrapper.Launch";
  const std::string bootstrap = "cpw.mods.bootstraplauncher.BootstrapLauncher";
  auto game_args = [](std::string arg) { return Json{{"game", {"--launchTarget", arg}}}; };
  struct Case {
    Json profile;
    std::optional<std::string_view> expected;
  };
  // The launchwrapper alone is not OptiFine; the tweaker must appear in minecraftArguments or
  // arguments.game, and the tweaker text in an unrelated key does not turn a vanilla profile into
  // OptiFine. _forge_version wins over a Fabric main class whatever its value, and
  // _neoforge_version wins over _forge_version.
  const Case cases[] = {
      {{{"mainClass", launchwrapper}, {"minecraftArguments", "--tweakClass optifine.OptiFineTweaker"}}, "optifine"},
      {{{"mainClass", launchwrapper}, {"arguments", game_args("optifine.OptiFineTweaker")}}, "optifine"},
      {{{"mainClass", launchwrapper}}, std::nullopt},
      {{{"mainClass", "net.minecraft.client.main.Main"}, {"x", "optifine.OptiFineTweaker"}}, "vanilla"},
      {{{"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"}, {"_forge_version", "47.1.0"}}, "forge"},
      {{{"_forge_version", 1}, {"_neoforge_version", 2}}, "neoforge"},
      {{{"_forge_version", nullptr}}, "forge"},
      {{{"arguments", game_args("forgeclient")}}, std::nullopt},
      {{{"mainClass", 5}, {"arguments", game_args("forgeclient")}}, std::nullopt},
      {{{"mainClass", bootstrap}, {"arguments", game_args("forgeclient")}}, "forge"},
      {{{"mainClass", bootstrap}, {"arguments", game_args("neoforgeclient")}}, "neoforge"},
      {{{"mainClass", bootstrap}, {"arguments", game_args("fmlclient")}}, "forge"},
      {{{"mainClass", bootstrap}, {"arguments", game_args("forgeclientx")}}, std::nullopt},
      {{{"mainClass", bootstrap}, {"arguments", game_args("FORGE_CLIENT")}}, "forge"},
      {{{"mainClass", "net.neoforged.fancymodloader.Main"}}, "neoforge"},
      {{{"mainClass", "net.minecraftforge.bootstrap.ForgeBootstrap"}}, "forge"},
      {{{"mainClass", "Net.Minecraft.Client.Main"}}, "vanilla"},
      {{{"mainClass", "net.minecraft.client"}}, std::nullopt},
      {Json::array({"mainClass"}), std::nullopt},
  };
  // Also covered above: a launch target counts only with the bootstrap main class, and a
  // non-string mainClass makes it void. FORGE_CLIENT and fmlclient count as Forge, but
  // forgeclientx does not. A non-object profile gives nothing.
  for (const Case& c : cases) EXPECT_EQ(classify_version_profile(c.profile), c.expected) << c.profile.dump();
}

TEST(ClassifyVersionProfile, ClassifiesTheRealLoaderProfiles) {
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"mojang/versions/1.20.1.json", "vanilla"},
      {"mojang/versions/1.8.9.json", "vanilla"},
      {"fabric/fabric-loader-0.14.21-1.20.1.profile.json", "fabric"},
      {"forge/1.20.1-47.4.10.version.json", "forge"},
      {"forge/1.21.1-52.1.0.version.json", "forge"},
      // NeoForge 21.1 still names forgeclient as its launch target, and old Forge starts through
      // the launchwrapper: only the `_neoforge_version` and `_forge_version` of the install mark them.
      {"neoforge/21.1.248.version.json", "forge"},
      {"forge/1.12.2-14.23.5.2859.version.json", std::nullopt},
  };
  // Each fixture file is parsed and classified on its own, and the file name is streamed on
  // failure.
  for (const auto& [file, expected] : cases) {
    EXPECT_EQ(classify_version_profile(testing::fixture_json(file)), expected) << file;
  }
}

TEST(ForgeFolderMatches, TiesForgeFoldersToTheirGameVersion) {
  // A folder matches when forge and the exact game version appear together, as forge-V or V-forge,
  // in any case, followed by nothing, a hyphen or an underscore. 1.20.10 must not match 1.20.1,
  // and neoforge folders are not Forge.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"forge-1.20.1-47.1.0", "1.20.1", true},  {"1.20.1-forge-47.1.0", "1.20.1", true},
      {"Forge-1.20.1-47.1.0", "1.20.1", true},  {"1.20.1-forge", "1.20.1", true},
      {"forge-1.20.1", "1.20.1", true},         {"1.20.1-forge_47", "1.20.1", true},
      {"1.20.10-forge-47.1.0", "1.20.1", false}, {"forge-1.20.10", "1.20.1", false},
      {"1.20.1", "1.20.1", false},              {"1.20.1-neoforge-1", "1.20.1", false},
  };
  for (const auto& [name, version, expected] : cases) EXPECT_EQ(forge_folder_matches(name, version), expected) << name;
}

TEST(NeoforgeToMinecraftVersion, MapsNamesToGameVersions) {
  // A leading neoforge- is dropped. 21.0.167 gives 1.21 and 21.1.77 gives 1.21.1. Major 47 maps to
  // the 1.20 line, as 47.1.79 gives 1.20.1, while 26.1.0 stays 26.1. The last rows record the
  // exact outputs for malformed names, so any change to the parsing shows up.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"neoforge-20.4.80-beta", "1.20.4"}, {"21.0.167", "1.21"},      {"47.1.79", "1.20.1"},
      {"neoforge-47.0.5", "1.20"},         {"neoforge-21.1.77", "1.21.1"}, {"26.1.0", "26.1"},
      {"20.00.1", "1.20.00"},              {"neoforge-abc.1", std::nullopt}, {"neoforge-abc", std::nullopt},
      {".5", "1..5"},                      {"99999999999.1", "1.99999999999.1"},
      {"1.20.1-neoforge-47.1.79", "1.1.20"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(neoforge_to_minecraft_version(name), expected) << name;
}

}  // namespace
}  // namespace qv
