/*
 * Tests remove_installed_version through the same trimming and path parsing the command uses. Bad
 * game directories and IDs must be refused before anything on disk changes, and a missing versions
 * folder or version must be reported. Removal must take the version folder together with the
 * loader folders tied to that version, and remove links without touching their targets.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "fs/game_dir.h"
#include "temp_tree.h"
#include "version/version_removal.h"

namespace qv {
namespace {

// As the command calls it: trimmed, and a text that cannot name a folder never gets this far.
std::string removal_error(std::string_view game_dir, std::string_view id) {
  // Trimming before parsing is why ' \t' reaches the empty-directory check instead of failing to
  // parse, while the inner tab in '/a\tb' still fails.
  const auto text = PathText::parse(trim_unicode_white_space(game_dir));
  if (!text) return std::string(invalid_game_dir_text);
  auto removed = remove_installed_version(*text, id);
  // An empty string stands for success, so each case compares a single value.
  return removed ? "" : removed.error();
}

TEST(RemoveInstalledVersion, RefusesBadGameDirectoriesAndIdsBeforeTouchingTheDisk) {
  testing::TempTree tree;
  const std::string root = tree.root().string();
  const std::pair<std::string, std::string> game_dirs[] = {
      {"", "Game directory cannot be empty"},
      {" \t", "Game directory cannot be empty"},
      {"/a\tb", std::string(invalid_game_dir_text)},
      {"//server/share", "Network and UNC paths are not allowed"},
      {"\\\\server\\share", "Network and UNC paths are not allowed"},
      {"games/minecraft", "Game directory path must be absolute"},
      {root + "/../x", "Path traversal components (..) are not allowed in game directory"},
      {root + "/..", "Path traversal components (..) are not allowed in game directory"},
  };
  for (const auto& [game_dir, error] : game_dirs) EXPECT_EQ(removal_error(game_dir, "1.20.1"), error) << game_dir;

  // The folder is made after the game-directory checks and must survive the bad IDs, which shows
  // the ID is validated before any deletion.
  tree.folder("versions/1.20.1");
  EXPECT_EQ(removal_error(root, ".."), "Version ID contains invalid path characters");
  EXPECT_EQ(removal_error(root, "a/b"), "Version ID contains invalid path characters");
  EXPECT_TRUE(std::filesystem::exists(tree / "versions/1.20.1"));
}

TEST(RemoveInstalledVersion, ReportsAMissingVersionsFolderAndAnUnknownVersion) {
  testing::TempTree tree;
  EXPECT_EQ(removal_error(tree.root().string(), "1.20.1"), "Versions directory does not exist");
  tree.folder("versions/1.20.2");
  // A plain file with the version's name is neither a version nor removed; the 1.20.2 folder is
  // there only so that the versions folder exists.
  tree.write("versions/1.20.1", "a file, not a version");
  EXPECT_EQ(removal_error(tree.root().string(), "1.20.1"), "Version '1.20.1' was not found on disk");
  EXPECT_TRUE(std::filesystem::exists(tree / "versions/1.20.1"));
}

TEST(RemoveInstalledVersion, RemovesTheVersionWithItsLoaderFoldersOnly) {
  testing::TempTree tree;
  const std::string removed[] = {"1.20.1", "forge-1.20.1-47.1.0", "1.20.1-forge-47.1.0", "neoforge-47.1.79",
                                 "fabric-loader-0.15.11-1.20.1"};
  // Matching is on the whole version, not a prefix: the 1.20.10 folders begin with 1.20.1 yet
  // stay.
  const std::string kept[] = {"1.20.10", "1.20.10-forge-47.2.0", "neoforge-20.4.80-beta",
                              "fabric-loader-0.15.11-1.20.10", "outside"};
  for (const auto& name : removed) tree.write("versions/" + name + "/" + name + ".json", "{}");
  for (const auto& name : kept) tree.write("versions/" + name + "/" + name + ".json", "{}");
  // Leading white space around the game directory is trimmed.
  ASSERT_EQ(removal_error(fmt::format(" {}\n", tree.root().string()), "1.20.1"), "");
  for (const auto& name : removed) EXPECT_FALSE(std::filesystem::exists(tree / ("versions/" + name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(tree / ("versions/" + name))) << name;
}

TEST(RemoveInstalledVersion, RemovesLoaderFoldersWhenTheVersionFolderIsGone) {
  testing::TempTree tree;
  tree.folder("versions/1.20.1-forge-47.1.0");
  // The result is success, not the not-found error: a loader folder alone is enough for the
  // version to count as present.
  ASSERT_EQ(removal_error(tree.root().string(), "1.20.1"), "");
  EXPECT_FALSE(std::filesystem::exists(tree / "versions/1.20.1-forge-47.1.0"));
}

TEST(RemoveInstalledVersion, RemovesLinksAsLinksAndNeverTheirTargets) {
  testing::TempTree tree;
  tree.write("precious/world.dat", "keep");
  tree.write("elsewhere/inner.txt", "keep");
  tree.folder("versions");
  // A linked version folder, a linked loader folder, and a link inside a version folder.
  std::filesystem::create_directory_symlink(tree / "precious", tree / "versions/1.20.1");
  std::filesystem::create_directory_symlink(tree / "elsewhere", tree / "versions/1.20.1-forge-47.1.0");
  tree.write("versions/fabric-loader-0.15.11-1.20.1/a.json", "{}");
  std::filesystem::create_directory_symlink(tree / "precious", tree / "versions/fabric-loader-0.15.11-1.20.1/link");

  ASSERT_EQ(removal_error(tree.root().string(), "1.20.1"), "");
  // symlink_status looks at the links themselves, whereas exists would follow them to the targets
  // that are kept.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree / "versions/1.20.1")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree / "versions/1.20.1-forge-47.1.0")));
  // The real folder goes, and the link inside it is removed without descending into precious.
  EXPECT_FALSE(std::filesystem::exists(tree / "versions/fabric-loader-0.15.11-1.20.1"));
  EXPECT_TRUE(std::filesystem::exists(tree / "precious/world.dat"));
  EXPECT_TRUE(std::filesystem::exists(tree / "elsewhere/inner.txt"));
}

}  // namespace
}  // namespace qv
