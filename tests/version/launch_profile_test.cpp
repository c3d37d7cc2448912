/*
 * Exercises resolve_launch_profile on scratch version trees. Each test lays out profile files
 * under versions/, asks for a version id with an optional loader name, and compares either the
 * returned profile JSON or the displayed error text. The two helpers below wrap that call so each
 * case reads as one expectation. Together the tests pin which folders and files each loader tries
 * and in what order, that links are refused, and the entry cap on listing versions/.
 */
#include <gtest/gtest.h>

#include "temp_tree.h"
#include "version/launch_profile.h"

namespace qv {
namespace {

// Minimal profiles whose mainClass or _forge_version is enough for the profile to be read as
// vanilla, Fabric and Forge, which the candidate checks below depend on.
const Json kVanilla = {{"id", "1.20.1"}, {"mainClass", "net.minecraft.client.main.Main"}};
const Json kFabric = {{"id", "fabric"}, {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"}};
const Json kForge = {{"id", "forge"}, {"_forge_version", "47.1.0"}};

// Gives the displayed error, or an empty string on success, so an unexpected success fails the
// comparison with a visible empty value.
std::string resolve_error(const testing::TempTree& tree, std::string_view id, std::optional<std::string> loader) {
  auto profile = resolve_launch_profile(tree.root(), id, loader);
  return profile ? "" : profile.error().display();
}

// Counterpart of resolve_error: on failure it records the error text and still returns null JSON,
// so the caller's EXPECT_EQ also reports the mismatch.
Json resolved(const testing::TempTree& tree, std::string_view id, std::optional<std::string> loader) {
  auto profile = resolve_launch_profile(tree.root(), id, loader);
  EXPECT_TRUE(profile) << profile.error().display();
  return profile ? *profile : Json();
}

TEST(ResolveLaunchProfile, RefusesUnknownLoadersBadIdsAndMissingVersions) {
  testing::TempTree tree;
  // Loader names match case-sensitively, and an empty name is not the same as no loader: only
  // std::nullopt means vanilla.
  EXPECT_EQ(resolve_error(tree, "1.20.1", "Forge"), "Launch error: Unsupported mod loader");
  EXPECT_EQ(resolve_error(tree, "1.20.1", ""), "Launch error: Unsupported mod loader");
  // The id is checked before any lookup, so a slash is refused even in an empty tree.
  EXPECT_EQ(resolve_error(tree, "a/b", std::nullopt), "Launch error: Version ID contains invalid path characters");
  EXPECT_EQ(resolve_error(tree, "1.20.1", std::nullopt), "Launch error: Версия 1.20.1 (vanilla) не скачана");
  // The message names the loader asked for, and std::nullopt is reported as vanilla.
  EXPECT_EQ(resolve_error(tree, "1.20.1", "optifine"), "Launch error: Версия 1.20.1 (optifine) не скачана");
}

TEST(ResolveLaunchProfile, TriesTheCandidatesOfEachLoaderInOrder) {
  testing::TempTree tree;
  // vanilla.json classifies as Fabric: passed over for the version profile.
  tree.write_json("versions/1.20.1/vanilla.json", kFabric);
  tree.write_json("versions/1.20.1/1.20.1.json", kVanilla);
  EXPECT_EQ(resolved(tree, "1.20.1", std::nullopt), kVanilla);
  EXPECT_EQ(resolved(tree, "1.20.1", "vanilla"), kVanilla);
  // An older Fabric layout beside the version folder.
  tree.write_json("versions/1.20.1-fabric/1.20.1-fabric.json", kFabric);
  // There is no fabric.json inside 1.20.1, so Fabric is found through the separate 1.20.1-fabric
  // folder.
  EXPECT_EQ(resolved(tree, "1.20.1", "fabric"), kFabric);
  // OptiFine only from its marker.
  const Json optifine = {{"mainClass", "net.minecraft.launchwrapper.Launch"},
                         {"arguments", {{"game", {"--tweakClass", "optifine.OptiFineTweaker"}}}}};
  // The tweaker sits in arguments.game here rather than in minecraftArguments, and the marker
  // still resolves for optifine.
  tree.write_json("versions/1.20.1/optifine.json", optifine);
  EXPECT_EQ(resolved(tree, "1.20.1", "optifine"), optifine);
}

TEST(ResolveLaunchProfile, FindsForgeFoldersOfTheSameGameVersionOnly) {
  testing::TempTree tree;
  // 1.20.10 begins with 1.20.1, so the match must stop at a version boundary. The 1.20.1-forge
  // folder does match by name, but its profile does not read as Forge, so both folders are passed
  // over.
  tree.write_json("versions/1.20.10-forge-47.2.0/1.20.10-forge-47.2.0.json", kForge);
  tree.write_json("versions/1.20.1-forge-47.1.0/1.20.1-forge-47.1.0.json", Json{{"mainClass", "other"}});
  EXPECT_EQ(resolve_error(tree, "1.20.1", "forge"), "Launch error: Версия 1.20.1 (forge) не скачана");
  // The forge-<game>-<build> naming matches as well.
  tree.write_json("versions/forge-1.20.1-47.1.3/forge-1.20.1-47.1.3.json", kForge);
  EXPECT_EQ(resolved(tree, "1.20.1", "forge"), kForge);
  // A link where a Forge folder would be is not followed.
  testing::TempTree linked;
  linked.write_json("store/1.20.1-forge-1/1.20.1-forge-1.json", kForge);
  linked.folder("versions");
  // The candidate folder is a symlink, so it is skipped and the lookup fails as if nothing were
  // installed.
  std::filesystem::create_directory_symlink(linked / "store/1.20.1-forge-1", linked / "versions/1.20.1-forge-1");
  EXPECT_EQ(resolve_error(linked, "1.20.1", "forge"), "Launch error: Версия 1.20.1 (forge) не скачана");
}

TEST(ResolveLaunchProfile, ChecksEveryNeoforgeFolderItMeets) {
  testing::TempTree tree;
  // The install marks its merged NeoForge profile; the installer's own reads as Forge.
  Json neoforge = testing::fixture_json("neoforge/21.1.248.version.json");
  // This is the marker the install adds; without it the fixture reads as Forge and would not count
  // for neoforge.
  neoforge["_neoforge_version"] = "21.1.248";
  // A NeoForge folder for another game version (inheritsFrom 1.20.4), which must be passed over.
  tree.write_json("versions/neoforge-20.4.80-beta/neoforge-20.4.80-beta.json",
                  Json{{"inheritsFrom", "1.20.4"}, {"_neoforge_version", "20.4.80-beta"}});
  tree.write_json("versions/neoforge-21.1.248/neoforge-21.1.248.json", neoforge);
  EXPECT_EQ(resolved(tree, "1.21.1", "neoforge"), neoforge);

  // A malformed NeoForge profile ends every NeoForge launch, even with a sound marker.
  tree.write_json("versions/1.21.1/neoforge.json", neoforge);
  // Column 18 is the closing brace where a value was expected. The error is returned even though a
  // matching neoforge.json marker exists.
  const auto broken = tree.write("versions/neoforge-21.1.1/neoforge-21.1.1.json", "{\"inheritsFrom\": }");
  EXPECT_EQ(resolve_error(tree, "1.21.1", "neoforge"),
            "Launch error: Invalid version profile " + broken.string() + ": expected value at line 1 column 18");
}

TEST(ResolveLaunchProfile, ListsAtMostTenThousandEntriesForForgeAndNeoforge) {
  testing::TempTree tree;
  tree.write_json("versions/1.20.1/vanilla.json", kVanilla);
  tree.write_json("versions/1.20.1/fabric.json", kFabric);
  tree.write_json("versions/1.20.1/forge.json", kForge);
  // The 9,999 plain files plus the 1.20.1 folder make exactly 10,000 entries, which is still
  // allowed.
  for (int i = 1; i < 10000; ++i) tree.write("versions/f" + std::to_string(i), "");
  EXPECT_EQ(resolved(tree, "1.20.1", "forge"), kForge);
  // Entry 10,001 trips the cap only for forge and neoforge, which list the folder. Vanilla and
  // Fabric still resolve below.
  tree.write("versions/f10000", "");
  EXPECT_EQ(resolve_error(tree, "1.20.1", "forge"), "Launch error: Installed versions directory contains too many entries");
  EXPECT_EQ(resolve_error(tree, "1.20.1", "neoforge"), "Launch error: Installed versions directory contains too many entries");
  EXPECT_EQ(resolved(tree, "1.20.1", std::nullopt), kVanilla);
  EXPECT_EQ(resolved(tree, "1.20.1", "fabric"), kFabric);
}

TEST(ResolveLaunchProfile, RefusesALinkedProfile) {
  testing::TempTree tree;
  const auto target = tree.write_json("elsewhere.json", kVanilla);
  tree.folder("versions/1.20.1");
  // The profile is a symlink to a valid file. It is refused as not a regular file rather than
  // followed.
  std::filesystem::create_symlink(target, tree / "versions/1.20.1/vanilla.json");
  EXPECT_EQ(resolve_error(tree, "1.20.1", std::nullopt),
            "Launch error: Version profile is not a regular file: " + (tree / "versions/1.20.1/vanilla.json").string());
}

}  // namespace
}  // namespace qv
