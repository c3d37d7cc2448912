/*
 * Checks how loader library entries become download jobs and how a loader profile is merged over a
 * vanilla one. loader_library_job is driven by a table of entries in the Maven form (coordinate
 * name plus base URL) and the Artifact form (downloads.artifact). Each entry expects a job, no
 * job, or an exact error text. merge_loader_profile is checked against a real Fabric profile from
 * the fixture files and against a small hand-made Forge profile used for both Forge and NeoForge.
 */
#include <gtest/gtest.h>

#include "download/loader_profile.h"
#include "fixture_files.h"

namespace qv {
namespace {

TEST(LoaderLibraryJob, Forms) {
  const std::string sha = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  const Json artifact = {{"url", "https://maven.minecraftforge.net/x.jar"}, {"path", "net/x/x.jar"}, {"sha1", sha}};
  struct Case {
    const char* name;
    Json entry;
    LibraryForm form;
    std::optional<DownloadJob> job;
    const char* error;
  } cases[] = {
      {"maven base without slash",
       {{"name", "net.fabricmc:fabric-loader:0.14.21"}, {"url", "https://maven.fabricmc.net"}},
       LibraryForm::Maven,
       DownloadJob{"https://maven.fabricmc.netnet/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar",
                   *RelativePath::parse("libraries/net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar"), std::nullopt},
       nullptr},
      {"maven with published sha1",
       {{"name", "org.ow2.asm:asm:9.5"}, {"url", "https://maven.fabricmc.net/"}, {"sha1", sha}},
       LibraryForm::Maven,
       DownloadJob{"https://maven.fabricmc.net/org/ow2/asm/asm/9.5/asm-9.5.jar",
                   *RelativePath::parse("libraries/org/ow2/asm/asm/9.5/asm-9.5.jar"), sha},
       nullptr},
      {"maven without url", {{"name", "org.ow2.asm:asm:9.5"}}, LibraryForm::Maven, std::nullopt, nullptr},
      {"maven ignores downloads", {{"downloads", {{"artifact", artifact}}}}, LibraryForm::Maven, std::nullopt, nullptr},
      {"bad coordinate", {{"name", "asm"}, {"url", "https://maven.fabricmc.net/"}}, LibraryForm::Maven, std::nullopt,
       "Download error: Invalid Fabric Maven coordinate"},
      {"artifact", {{"downloads", {{"artifact", artifact}}}}, LibraryForm::Artifact,
       DownloadJob{"https://maven.minecraftforge.net/x.jar", *RelativePath::parse("libraries/net/x/x.jar"), sha}, nullptr},
      {"artifact climbing out is skipped",
       {{"downloads", {{"artifact", {{"url", "https://maven.minecraftforge.net/x.jar"}, {"path", "../x.jar"}}}}}},
       LibraryForm::Artifact, std::nullopt, nullptr},
      {"artifact with empty url",
       {{"downloads", {{"artifact", {{"url", ""}, {"path", "net/x/x.jar"}}}}}}, LibraryForm::Artifact, std::nullopt,
       nullptr},
      {"not an object", "text", LibraryForm::Maven, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    // Every case uses the "libraries" base and LoaderKind::Fabric, so targets start with
    // "libraries/" and the coordinate error names Fabric. For example "org.ow2.asm:asm:9.5" maps
    // to org/ow2/asm/asm/9.5/asm-9.5.jar under that base.
    auto job = loader_library_job(c.entry, c.form, *RelativePath::parse("libraries"), LoaderKind::Fabric);
    // Only cases with an error text expect failure. The others succeed, possibly with an empty
    // job, meaning the entry is skipped: a Maven entry without url, a Maven entry carrying only
    // downloads, a path climbing out with "../", an empty URL, or an entry that is not an object.
    if (c.error) {
      ASSERT_FALSE(job) << c.name;
      EXPECT_EQ(job.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(job) << c.name;
    // Compares optionals, so a skipped entry must give nullopt rather than any job.
    EXPECT_EQ(*job, c.job) << c.name;
  }
}

TEST(MergeLoaderProfile, RealFabricProfileOverVanilla) {
  const Json vanilla = test::fixture_json("mojang/versions/1.20.1.json");
  const Json fabric = test::fixture_json("fabric/fabric-loader-0.14.21-1.20.1.profile.json");
  Json profile = vanilla;
  merge_loader_profile(profile, fabric, LoaderKind::Fabric, "0.14.21");

  // Loader libraries are appended after the vanilla ones, in order, so the last merged library is
  // the loader's last.
  EXPECT_EQ(profile["libraries"].size(), vanilla["libraries"].size() + fabric["libraries"].size());
  EXPECT_EQ(profile["libraries"].back(), fabric["libraries"].back());
  EXPECT_EQ(profile["mainClass"], "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // Exactly one JVM argument is added and the game arguments stay as they were.
  EXPECT_EQ(profile["arguments"]["jvm"].size(), vanilla["arguments"]["jvm"].size() + 1);
  EXPECT_EQ(profile["arguments"]["jvm"].back(), "-DFabricMcEmu= net.minecraft.client.main.Main ");
  EXPECT_EQ(profile["arguments"]["game"], vanilla["arguments"]["game"]);
  // The id stays the vanilla one, the loader's inheritsFrom is not carried over, and Fabric sets
  // no Forge marker.
  EXPECT_EQ(profile["id"], "1.20.1");
  EXPECT_FALSE(profile.contains("inheritsFrom"));
  EXPECT_FALSE(profile.contains("_forge_version"));
}

TEST(MergeLoaderProfile, ForgeMarkerAndNoArgumentsCreated) {
  Json profile = {{"id", "1.12.2"}, {"libraries", Json::array()}, {"minecraftArguments", "--old"}};
  const Json forge = {{"mainClass", "net.minecraft.launchwrapper.Launch"},
                      {"minecraftArguments", "--tweakClass x"},
                      {"arguments", {{"game", {"--a"}}}},
                      {"libraries", {{{"name", "net.minecraftforge:forge:1.12.2-14.23.5.2859"}}}}};
  merge_loader_profile(profile, forge, LoaderKind::Forge, "14.23.5.2859");
  // For Forge, the loader's minecraftArguments replaces the old string, and its one library joins
  // the empty list.
  EXPECT_EQ(profile["minecraftArguments"], "--tweakClass x");
  EXPECT_EQ(profile["_forge_version"], "14.23.5.2859");
  EXPECT_EQ(profile["libraries"].size(), 1u);
  // The loader's "arguments" object is not copied into a profile that has none.
  EXPECT_FALSE(profile.contains("arguments"));

  Json neo = {{"minecraftArguments", "--old"}};
  // The same loader profile merged as NeoForge leaves minecraftArguments as "--old" and writes
  // _neoforge_version instead.
  merge_loader_profile(neo, forge, LoaderKind::NeoForge, "21.1.1");
  EXPECT_EQ(neo["minecraftArguments"], "--old");
  EXPECT_EQ(neo["_neoforge_version"], "21.1.1");
}

}  // namespace
}  // namespace qv
