/*
 * Tests directory_size on links, depth and overflow, then the per-version totals that fold loader
 * folders into the game version named by size_key_for_folder, as serialised by
 * installed_version_sizes_to_json.
 */
#include <gtest/gtest.h>

#include <limits>

#include "temp_tree.h"
#include "version/version_sizes.h"

namespace qv {
namespace {

TEST(DirectorySize, CountsFilesButNeverLinks) {
  testing::TempTree tree;
  tree.write("v/file", std::string(1000, 'x'));
  tree.sized_file("big/file", 1 << 30);
  std::filesystem::create_symlink(tree / "big/file", tree / "v/link-to-file");
  std::filesystem::create_directory_symlink(tree / "big", tree / "v/link-to-folder");
  // Only the 1000-byte file counts; the 1 GiB file reached through either link adds nothing.
  EXPECT_EQ(directory_size(tree / "v"), 1000u);
  // A linked top folder is measured through its link.
  std::filesystem::create_directory_symlink(tree / "v", tree / "linked-top");
  EXPECT_EQ(directory_size(tree / "linked-top"), 1000u);
  EXPECT_EQ(directory_size(tree / "missing"), 0u);
}

TEST(DirectorySize, StopsSixtyFourLevelsDown) {
  testing::TempTree tree;
  std::string relative = "v";
  for (int depth = 1; depth <= 70; ++depth) {
    relative += "/d";
    tree.write(relative + "/file", "x");
  }
  // Each of the 70 nested folders holds a one-byte file, and only the 64 uppermost are counted,
  // giving 64.
  EXPECT_EQ(directory_size(tree / "v"), 64u);
}

TEST(DirectorySize, SaturatesInsteadOfOverflowing) {
  // Sparse files whose apparent sizes add up past 2^64; tmpfs takes them, ext4 does not.
  testing::TempTree tree(std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path());
  // Five files of 2^62 bytes total 5·2^62, which is past 2^64 = 4·2^62, so the sum must stop at
  // the largest 64-bit value.
  const std::uintmax_t huge = std::uintmax_t(1) << 62;
  std::error_code error;
  for (int i = 0; i < 5; ++i) {
    const auto path = tree.write("v/huge" + std::to_string(i), "");
    std::filesystem::resize_file(path, huge, error);
    // GTEST_SKIP inside the loop ends the whole test.
    if (error) GTEST_SKIP() << "this file system refuses files of 2^62 bytes: " << error.message();
  }
  EXPECT_EQ(directory_size(tree / "v"), std::numeric_limits<std::uint64_t>::max());
}

TEST(InstalledVersionSizes, CreditsLoaderFoldersToTheirGameVersion) {
  // Names starting with 'forge-' give the text after it up to the next dash, and a '-forge-' infix
  // gives what precedes it. Fabric-loader names give their last dash-separated part, and neoforge
  // names read two numbers A.B as 1.A.B. A name with neither shape is its own key, and a bare
  // prefix gives an empty key.
  const std::pair<std::string, std::string> keys[] = {
      {"1.20.1", "1.20.1"},
      {"forge-1.12.2-14.23.5.2859", "1.12.2"},
      {"forge-", ""},
      {"forge-1.7.10", "1.7.10"},
      {"1.20.1-forge-47.1.0", "1.20.1"},
      {"neoforge-20.4.80-beta", "1.20.4"},
      {"neoforge-abc", "neoforge-abc"},
      {"1.21-neoforge", "1.1.21"},
      {"fabric-loader-0.15.11-1.20.1", "1.20.1"},
      {"fabric-loader-", ""},
      {"fabric-loader", "fabric-loader"},
  };
  for (const auto& [name, key] : keys) EXPECT_EQ(size_key_for_folder(name), key) << name;

  testing::TempTree tree;
  tree.write("versions/1.20.1/a", std::string(300, 'x'));
  tree.write("versions/1.20.1-forge-47.1.0/a", std::string(20, 'x'));
  tree.write("versions/fabric-loader-0.15.11-1.20.1/a", std::string(5, 'x'));
  tree.write("versions/not-a-folder", std::string(7, 'x'));
  tree.write("versions/neoforge-abc/a", std::string(2, 'x'));
  // 300 + 20 + 5 bytes from the version and its two loader folders make 325; the loose file under
  // versions is not a version.
  const Json expected = {{"1.20.1", 325}, {"neoforge-abc", 2}};
  const auto sizes = [&](const std::filesystem::path& game_dir) {
    return installed_version_sizes_to_json(compute_installed_version_sizes(*PathText::parse(game_dir.string())));
  };
  EXPECT_EQ(sizes(tree.root()), expected);
  EXPECT_EQ(sizes(tree / "nothing"), Json::object());
  // The hidden siblings of writes in progress, or of a killed install, are not part of a version.
  tree.write("versions/1.20.1/.1.20.1.jar.4242." + std::string(32, 'a') + ".tmp", std::string(1000, 'x'));
  tree.write("versions/1.20.1/.kept", std::string(4, 'x'));
  // Only the temporary file is skipped: the other hidden file adds 4, so 325 + 4 = 329.
  EXPECT_EQ(sizes(tree.root()), (Json{{"1.20.1", 329}, {"neoforge-abc", 2}}));
}

}  // namespace
}  // namespace qv
