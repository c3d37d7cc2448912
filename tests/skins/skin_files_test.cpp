/*
 * Tests the low-level skin file helpers against a scratch game folder held open by descriptor. It
 * covers bounded reads, atomic writes and removals that act only on regular files, and the
 * creation of the skins folder and of game subfolders without passing through symbolic links.
 * held() opens the folder with O_DIRECTORY and pairs the descriptor with its path, which the error
 * messages quote.
 */
#include "storage/skins/skin_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skin_fixture.h"
#include "storage/skin_setup/game_subdir.h"
#include "storage/skins/skins_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::snapshot;
using test::write_bytes;

class SkinFiles : public ::testing::Test {
 protected:
  test::SkinScratch scratch;
  fs::path dir() const { return scratch.game_path(); }
  HeldFolder held() const { return HeldFolder{dir(), UniqueFd(::open(dir().c_str(), O_RDONLY | O_DIRECTORY))}; }
  // Flattens the result to one string: the contents, <absent> when the file does not exist, or the
  // error text.
  std::string read(const std::string& name, std::uint64_t limit) {
    auto bytes = read_file_limited(held(), name, limit);
    return bytes ? bytes->value_or("<absent>") : bytes.error();
  }
};

TEST_F(SkinFiles, BoundedReadsSeeOnlyRegularFilesWithinTheirLimit) {
  write_bytes(dir() / "ten", std::string(10, 'x'));
  fs::create_directories(dir() / "folder");
  fs::create_symlink(dir() / "ten", dir() / "link");
  ::mkfifo((dir() / "fifo").c_str(), 0644);
  // The limit is inclusive: 10 bytes fit a limit of 10 but not a limit of 9.
  EXPECT_EQ(read("ten", 10), std::string(10, 'x'));
  EXPECT_EQ(read("ten", 9), (dir() / "ten").string() + " is too large");
  EXPECT_EQ(read("missing", 9), "<absent>");
  // A link is refused even though it points to a regular file.
  for (std::string name : {"folder", "link", "fifo"})
    EXPECT_EQ(read(name, 100), (dir() / name).string() + " is not a regular file");
}

TEST_F(SkinFiles, AtomicWritesReplaceOnlyRegularFilesAndLeaveNoSiblings) {
  ASSERT_TRUE(write_file_atomically(held(), "new.png", "one"));
  ASSERT_TRUE(write_file_atomically(held(), "new.png", "two"));
  EXPECT_EQ(read_text(dir() / "new.png"), "two");

  fs::create_directories(dir() / "folder");
  fs::create_symlink(dir() / "new.png", dir() / "link");
  for (std::string name : {"folder", "link"}) {
    auto written = write_file_atomically(held(), name, "three");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), (dir() / name).string() + " is not a regular file");
  }
  // The snapshot shows that no temporary copies remain and that the link still points to new.png.
  EXPECT_EQ(snapshot(dir()), (std::map<std::string, std::string>{
                                 {"folder/", ""}, {"link", "-> " + (dir() / "new.png").string()}, {"new.png", "two"}}));

  ASSERT_TRUE(remove_regular_file(held(), "new.png"));
  // Removing a file that is already gone still succeeds.
  ASSERT_TRUE(remove_regular_file(held(), "new.png"));
  EXPECT_EQ(remove_regular_file(held(), "link").error(), (dir() / "link").string() + " is not a regular file");
  EXPECT_TRUE(fs::is_symlink(dir() / "link"));
}

TEST_F(SkinFiles, SkinsFolderAndGameFoldersAreNeverReachedThroughLinks) {
  auto skins = skins_dir(scratch.data_dir());
  ASSERT_TRUE(skins) << skins.error();
  EXPECT_EQ(skins->path, scratch.data_dir() / "skins");
  // The data folder is left with owner-only permissions and nothing for group or others.
  EXPECT_EQ(fs::status(scratch.data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove(scratch.data_dir() / "skins");
  fs::create_directory_symlink(scratch.root(), scratch.data_dir() / "skins");
  EXPECT_EQ(skins_dir(scratch.data_dir()).error(), "Папка скинов не является обычным каталогом");

  fs::create_directories(scratch.game_file("CustomSkinLoader"));
  // LocalSkin is a link to the scratch root; ensure_game_subdir must stop at it and create nothing
  // under the root.
  fs::create_directory_symlink(scratch.root(), scratch.game_file("CustomSkinLoader/LocalSkin"));
  EXPECT_EQ(ensure_game_subdir(scratch.game(), "CustomSkinLoader/LocalSkin/skins").error(),
            scratch.game_file("CustomSkinLoader/LocalSkin").string() + " is not a regular directory");
  EXPECT_FALSE(fs::exists(scratch.root() / "skins"));
  write_bytes(scratch.game_file("resourcepacks"), "a file");
  // A plain file on the path is refused the same way as a link.
  EXPECT_EQ(ensure_game_subdir(scratch.game(), "resourcepacks/QuorvaneSkin").error(),
            scratch.game_file("resourcepacks").string() + " is not a regular directory");
  auto made = ensure_game_subdir(scratch.game(), "a/b/c");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path, scratch.game_file("a/b/c"));
  EXPECT_TRUE(fs::is_directory(scratch.game_file("a/b/c")));
}

}  // namespace
}  // namespace qv
