/*
 * Covers the steps that turn a vanilla profile into an OptiFine one and store it.
 * build_optifine_profile adds the tweaker argument and two libraries, and
 * serialize_optifine_profile fixes the output text. read_vanilla_profile picks and bounds the
 * input file, while write_new_file and VersionFolderLock guard the write. patcher_failure_text
 * formats a failed patcher run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "fs/game_dir.h"

#include "fake_installer.h"
#include "version/optifine_files.h"
#include "version/optifine_patcher.h"
#include "version/optifine_profile.h"

namespace qv {
namespace {

// Each LibraryRef pairs a library coordinate with its matching relative jar path, and both are
// passed to every build below.
const LibraryRef kLaunchwrapper{"net.minecraft:launchwrapper:1.12", "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"};
const LibraryRef kOptiFine{"optifine:OptiFine:1.20.1_HD_U_I6", "optifine/OptiFine/1.20.1_HD_U_I6/OptiFine-1.20.1_HD_U_I6.jar"};

TEST(OptiFineProfile, AddsTweakerWhereTheProfileKeepsItsArguments) {
  struct Case {
    const char* what;
    Json vanilla;
    Json expected_arguments;  // null: no `arguments` member after the change
    Json expected_legacy;     // null: no `minecraftArguments` member after the change
  };
  // The tweaker goes into arguments.game when that is an array, and otherwise onto the
  // minecraftArguments text after a space, so an empty text becomes one that starts with a space.
  // The form not used is left as it was.
  const Case cases[] = {
      {"modern keeps its legacy text untouched",
       {{"libraries", Json::array()}, {"arguments", {{"game", {"--demo"}}}}, {"minecraftArguments", "--a"}},
       {{"game", {"--demo", "--tweakClass", "optifine.OptiFineTweaker"}}}, "--a"},
      {"legacy", {{"libraries", Json::array()}, {"minecraftArguments", "--a b"}}, nullptr,
       "--a b --tweakClass optifine.OptiFineTweaker"},
      {"arguments without a game array falls back to the text",
       {{"libraries", Json::array()}, {"arguments", {{"jvm", Json::array()}}}, {"minecraftArguments", ""}},
       {{"jvm", Json::array()}}, " --tweakClass optifine.OptiFineTweaker"},
  };
  for (const Case& c : cases) {
    auto profile = build_optifine_profile(c.vanilla, "1.20.1", kLaunchwrapper, kOptiFine);
    ASSERT_TRUE(profile) << c.what << ": " << profile.error();
    EXPECT_EQ(profile->value("arguments", Json()), c.expected_arguments) << c.what;
    EXPECT_EQ(profile->value("minecraftArguments", Json()), c.expected_legacy) << c.what;
    // Both passed libraries are appended to the empty vanilla list, giving two.
    EXPECT_EQ((*profile)["libraries"].size(), 2u) << c.what;
  }
}

TEST(OptiFineProfile, RefusesProfilesItCannotExtend) {
  struct Case {
    Json vanilla;
    const char* error;
  };
  // A libraries member that is not an array counts as missing. Game arguments need an array under
  // arguments.game or a string in minecraftArguments, so a string game member with a numeric text
  // fails.
  const Case cases[] = {
      {Json::array(), "Minecraft profile is not a JSON object"},
      {{{"minecraftArguments", "--a"}}, "Minecraft profile has no libraries"},
      {{{"libraries", Json::object()}, {"minecraftArguments", "--a"}}, "Minecraft profile has no libraries"},
      {{{"libraries", Json::array()}}, "Minecraft profile has no game arguments"},
      {{{"libraries", Json::array()}, {"arguments", {{"game", "x"}}}, {"minecraftArguments", 5}},
       "Minecraft profile has no game arguments"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_optifine_profile(c.vanilla, "1.20.1", kLaunchwrapper, kOptiFine).error(), c.error) << c.vanilla.dump();
  }
}

TEST(OptiFineProfile, SerialisesSortedPrettyWithoutTrailingLineFeed) {
  const Json profile = {{"z", 1}, {"a", {{"y", Json::array()}, {"b", "ü"}}}, {"B", Json::object()}};
  // Keys sort by byte value, so uppercase B precedes a. Indentation is two spaces, non-ASCII stays
  // unescaped, and the text ends at the closing brace.
  EXPECT_EQ(*serialize_optifine_profile(profile),
            "{\n  \"B\": {},\n  \"a\": {\n    \"b\": \"ü\",\n    \"y\": []\n  },\n  \"z\": 1\n}");
}

TEST(OptiFineProfile, ReadsVanillaJsonFirstAndCapsTheSize) {
  test::TempDir game;
  const auto dir = game.path() / "versions" / "1.20.1";
  std::filesystem::create_directories(dir);
  test::write_file(dir / "1.20.1.json", R"({"id": "1.20.1"})");
  // vanilla.json wins over the version-named file once it exists. The size cap is 16 MiB, refused
  // at one byte past, and parse errors keep their line and column.
  EXPECT_EQ((*read_vanilla_profile(game.path(), "1.20.1"))["id"], "1.20.1");
  test::write_file(dir / "vanilla.json", R"({"id": "from vanilla.json"})");
  EXPECT_EQ((*read_vanilla_profile(game.path(), "1.20.1"))["id"], "from vanilla.json");
  test::write_file(dir / "vanilla.json", std::string(16 * 1024 * 1024 + 1, ' '));
  EXPECT_EQ(read_vanilla_profile(game.path(), "1.20.1").error(), "Minecraft profile is too large");
  test::write_file(dir / "vanilla.json", "{\"id\": }");
  EXPECT_NE(read_vanilla_profile(game.path(), "1.20.1").error().find("line 1 column 8"), std::string::npos);
}

TEST(OptiFineFiles, WriteNewFileNeverReplaces) {
  test::TempDir dir;
  const auto path = dir.path() / "optifine.json";
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto name = *SafeName::parse("optifine.json");
  ASSERT_TRUE(write_new_file(folder.get(), name, path, "first"));
  // A second write to an existing name fails with the path in the message and leaves the first
  // content in place.
  EXPECT_EQ(write_new_file(folder.get(), name, path, "second").error(), "File already exists: " + path.string());
  EXPECT_EQ(test::read_file(path), "first");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(OptiFineFiles, OneInstallPerVersionFolderAtATime) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "versions" / "1.20.1");
  const GameDir game_dir = *resolve_game_dir(dir.path().string(), false);
  const auto version_dir = *RelativePath::parse("versions/1.20.1");
  auto first = VersionFolderLock::acquire(game_dir, version_dir);
  ASSERT_TRUE(first);
  // A second acquire for the same version folder fails while the first lock is alive.
  EXPECT_EQ(VersionFolderLock::acquire(game_dir, version_dir).error(),
            "OptiFine install is already running for this version");
  // Assigning an error destroys the held lock, which frees the folder so the next acquire
  // succeeds.
  first = std::unexpected(std::string("released"));
  EXPECT_TRUE(VersionFolderLock::acquire(game_dir, version_dir));
}

TEST(OptiFinePatcher, FailureTextNamesTheLastErrorLine) {
  struct Case {
    std::int64_t code;
    std::string error_output;
    const char* expected;
  };
  // The message quotes the last line that is not blank after trimming, where CR, tabs and the
  // ideographic space count as blank; with no such line a shorter form is used. 3221225477 prints
  // as 0xc0000005, while small and negative codes stay decimal, and an invalid UTF-8 byte becomes
  // the replacement character.
  const Case cases[] = {
      {1, "warning\nError: bad jar\n\n", "OptiFine patcher failed (exit code: 1): Error: bad jar"},
      {1, "first\r\n  last line \u3000\r\n \t\r\n", "OptiFine patcher failed (exit code: 1): last line"},
      {2, "", "OptiFine patcher failed: exit code: 2"},
      {2, " \n\t\n", "OptiFine patcher failed: exit code: 2"},
      {3221225477, "crash", "OptiFine patcher failed (exit code: 0xc0000005): crash"},
      {-9, "", "OptiFine patcher failed: exit code: -9"},
      {1, "bad \xFF byte", "OptiFine patcher failed (exit code: 1): bad \xEF\xBF\xBD byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(patcher_failure_text(c.code, c.error_output), c.expected) << c.error_output;
}

}  // namespace
}  // namespace qv
