#include <gtest/gtest.h>

#include "temp_tree.h"
#include "version/installed_scan.h"

namespace qv {
namespace {

constexpr std::uintmax_t kClientJar = 100001;

const Json kVanilla = {{"id", "x"}, {"mainClass", "net.minecraft.client.main.Main"}};

Json flags(bool vanilla, bool fabric, bool forge, bool neoforge, bool optifine) {
  return Json{{"installed", vanilla || fabric || forge || neoforge || optifine},
              {"vanilla", vanilla},
              {"fabric", fabric},
              {"forge", forge},
              {"neoforge", neoforge},
              {"optifine", optifine}};
}

Json scan(const testing::TempTree& tree) {
  return installed_versions_to_json(scan_installed_versions(*PathText::parse(tree.root().string())));
}

// A version folder as the install leaves it: client, version profile, vanilla marker.
void install_vanilla(const testing::TempTree& tree, const std::string& id, std::uintmax_t jar_size = kClientJar) {
  tree.sized_file("versions/" + id + "/" + id + ".jar", jar_size);
  tree.write_json("versions/" + id + "/" + id + ".json", kVanilla);
  tree.write_json("versions/" + id + "/vanilla.json", kVanilla);
}

TEST(ScanInstalledVersions, CreditsEveryKindOfInstallToItsGameVersion) {
  testing::TempTree tree;
  // Fabric installed by the launcher itself, and an OptiFine marker.
  install_vanilla(tree, "1.20.1");
  tree.write("versions/1.20.1/fabric.json", testing::read_fixture("fabric/fabric-loader-0.14.21-1.20.1.profile.json"));
  tree.write_json("versions/1.20.1/optifine.json",
                  Json{{"mainClass", "net.minecraft.launchwrapper.Launch"},
                       {"minecraftArguments", "--tweakClass optifine.OptiFineTweaker"}});
  tree.write("versions/fabric-loader-0.14.21-1.20.1/fabric-loader-0.14.21-1.20.1.json",
             testing::read_fixture("fabric/fabric-loader-0.14.21-1.20.1.profile.json"));
  // Clients whose own profiles name no launch, credited by the folders other tools leave.
  // (Their markers are all false, so no listing order can replace the credits.)
  for (const std::string id : {"1.19.2", "1.21.1", "1.20"}) {
    tree.sized_file("versions/" + id + "/" + id + ".jar", kClientJar);
    tree.write_json("versions/" + id + "/" + id + ".json", Json{{"id", id}});
  }
  tree.write_json("versions/1.19.2-forge-43.0.0/1.19.2-forge-43.0.0.json",
                  Json{{"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"}});
  tree.write("versions/neoforge-21.1.248/neoforge-21.1.248.json",
             testing::read_fixture("neoforge/21.1.248.version.json"));
  tree.write_json("versions/neoforge-47.0.5/notes.json", Json{{"comment", "no inheritsFrom"}});
  // A version whose client is too small to count.
  install_vanilla(tree, "1.19.4", 100000);
  tree.write_json("versions/1.19.4-forge-45.0.0/1.19.4-forge-45.0.0.json", Json{{"mainClass", "x"}});
  // A client whose profile names no known launch.
  tree.sized_file("versions/strange/strange.jar", kClientJar);
  tree.write_json("versions/strange/strange.json", Json{{"id", "strange"}});
  // A derived folder whose parent has no client credits nobody, its own client notwithstanding.
  tree.sized_file("versions/derived/derived.jar", kClientJar);
  tree.write_json("versions/derived/derived.json",
                  Json{{"inheritsFrom", "1.18"}, {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"}});
  // A parent that would lead outside the versions folder is never looked at.
  tree.sized_file("escape.jar", kClientJar);
  tree.write_json("versions/sneaky/sneaky.json",
                  Json{{"inheritsFrom", "../escape"}, {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"}});
  // Broken profiles and a plain file where a folder would be.
  tree.sized_file("versions/broken/broken.jar", kClientJar);
  tree.write("versions/broken/broken.json", "{\"mainClass\": ");
  tree.write("versions/broken/vanilla.json", "{");
  tree.write("versions/file-not-folder", "x");

  const Json expected = {
      {"1.19.2", flags(false, false, true, false, false)},
      {"1.20", flags(false, false, false, true, false)},
      {"1.20.1", flags(true, true, false, false, true)},
      // The NeoForge installer's profile also reads as Forge (its launch target is forgeclient).
      {"1.21.1", flags(false, false, true, true, false)},
      {"strange", flags(false, false, false, false, false)},
  };
  EXPECT_EQ(scan(tree), expected);
}

TEST(ScanInstalledVersions, AnswersNothingWithoutAVersionsFolder) {
  testing::TempTree tree;
  EXPECT_EQ(scan(tree), Json::object());
  tree.write("versions", "not a folder");
  EXPECT_EQ(scan(tree), Json::object());
}

TEST(ScanInstalledVersions, FallsBackToTheVersionProfileWhenTheVanillaMarkerIsEmpty) {
  testing::TempTree tree;
  install_vanilla(tree, "1.20.1");
  tree.write_json("versions/1.20.1/vanilla.json", Json{{"mainClass", ""}});
  EXPECT_EQ(scan(tree), (Json{{"1.20.1", flags(true, false, false, false, false)}}));
}

TEST(ScanInstalledVersions, CreditsDerivedVanillaOnlyWithItsOwnClient) {
  for (const bool own_client : {false, true}) {
    testing::TempTree tree;
    install_vanilla(tree, "1.20.1");
    tree.write_json("versions/1.20.1/vanilla.json", Json{{"mainClass", "other"}});
    tree.write_json("versions/1.20.1/1.20.1.json", Json{{"mainClass", "other"}});
    tree.write_json("versions/copy/copy.json", Json{{"inheritsFrom", "1.20.1"}, {"mainClass", kVanilla["mainClass"]}});
    if (own_client) tree.sized_file("versions/copy/copy.jar", kClientJar);
    // With its own client the copy also counts as a version of its own.
    const Json expected = own_client ? Json{{"1.20.1", flags(true, false, false, false, false)},
                                            {"copy", flags(true, false, false, false, false)}}
                                     : Json{{"1.20.1", flags(false, false, false, false, false)}};
    EXPECT_EQ(scan(tree), expected) << own_client;
  }
}

TEST(ScanInstalledVersions, VisitsFoldersInNameOrderSoOwnMarkersReplaceEarlierCredits) {
  testing::TempTree tree;
  install_vanilla(tree, "1.20.1");
  const Json fabric = {{"inheritsFrom", "1.20.1"}, {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"}};
  // Named before the parent: its credit is replaced by the parent's own markers.
  tree.write_json("versions/0-fabric/0-fabric.json", fabric);
  tree.write_json("versions/1.20.1-forge/1.20.1-forge.json", Json{{"mainClass", "x"}});
  EXPECT_EQ(scan(tree), (Json{{"1.20.1", flags(true, false, true, false, false)}}));
  // Named after it: the credit stays.
  tree.write_json("versions/fabric-loader-0.14.21-1.20.1/fabric-loader-0.14.21-1.20.1.json", fabric);
  EXPECT_EQ(scan(tree), (Json{{"1.20.1", flags(true, true, true, false, false)}}));
}

TEST(ScanInstalledVersions, FollowsALinkedVersionFolder) {
  testing::TempTree tree;
  tree.sized_file("store/1.20.1/1.20.1.jar", kClientJar);
  tree.write_json("store/1.20.1/vanilla.json", kVanilla);
  tree.folder("versions");
  std::filesystem::create_directory_symlink(tree / "store/1.20.1", tree / "versions/1.20.1");
  EXPECT_EQ(scan(tree), (Json{{"1.20.1", flags(true, false, false, false, false)}}));
}

}  // namespace
}  // namespace qv
