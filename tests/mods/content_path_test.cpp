/*
 * Checks the path rules that content operations rely on. validate_content_filename trims and
 * checks one name for each content type. is_safe_content_path and parse_content_path judge and
 * normalise relative paths. refuse_symlink_path and ensure_content_dir walk those paths from a
 * held game root. Each table pairs an input with one expected string, either the accepted value or
 * the exact error, so a single EXPECT_EQ covers both outcomes. The folder tests build a scratch
 * tree with real links and then check the disk, showing that a refusal creates nothing under or
 * beyond a link.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mods/content_dir.h"
#include "mods/content_filename.h"
#include "mods/content_path.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Text = std::optional<std::string>;

// The first case passes no type and shows that a leading space and a trailing no-break space are
// trimmed before checking. Extensions are matched case-sensitively, so "Sodium.JAR" is refused,
// while a bare ".jar" counts as having the extension.
TEST(ContentFilename, AcceptsEachTypesNamesAndRefusesTheRest) {
  struct Case {
    std::string name;
    Text type;
    std::string expected;  // the checked name, or the refusal
  };
  // These refusals are shared across types: mods and plugins expect the jar message, shaders and
  // resource packs the zip one, and maps and modpacks have their own illegal-character messages.
  const std::string traversal = "Path traversal characters not allowed in filename";
  const std::string not_jar = "Mod file must have .jar or .jar.disabled extension";
  const std::string not_zip = "File must have .zip or .zip.disabled extension";
  // Types come in several spellings ("plugin", "shaders", "textures", "maps"). A colon counts as
  // traversal for file types but as an illegal character for maps, and "x..y.jar" is refused
  // although ".." is not a separate step there.
  const std::vector<Case> cases = {
      {" Sodium.jar\u00A0", std::nullopt, "Sodium.jar"},
      {"Sodium.jar.disabled", "mods", "Sodium.jar.disabled"},
      {".jar", "mods", ".jar"},
      {"Sodium.JAR", "mods", not_jar},
      {"Sodium.disabled", "mods", not_jar},
      {"pack.zip", "mods", not_jar},
      {"a:b.jar", "mods", traversal},
      {"../a.jar", "mods", traversal},
      {"a\\b.jar", "plugins", traversal},
      {"x..y.jar", "plugins", traversal},
      {"EssentialsX.jar", "plugin", "EssentialsX.jar"},
      {"shader.zip.disabled", "shaders", "shader.zip.disabled"},
      {"pack.jar", "resourcepacks", not_zip},
      {"c:pack.zip", "textures", traversal},
      {"My World", "maps", "My World"},
      {"My?World", "maps", "Filename contains illegal characters"},
      {"a:b", "maps", "Filename contains illegal characters"},
      {"Cool|Pack.mrpack", "modpacks", "Modpack name contains illegal characters"},
      {"pack-1.0.modpack", "modpacks", "pack-1.0.modpack"},
      {"   ", "mods", "Filename cannot be empty"},
      // Not names of one entry of the folder.
      {".", "maps", "Filename contains illegal characters"},
      {"a\tb.jar", "mods", "Filename contains illegal characters"},
      {std::string("a\0b", 3) + ".zip", "shaders", "Filename contains illegal characters"},
      {std::string(300, 'w'), "maps", "Filename contains illegal characters"},
      {"new\nline", "modpacks", "Modpack name contains illegal characters"},
  };
  // Each result is folded into one string, the checked text or the error, and an absent type
  // prints as "-" so a failing line names its case.
  for (const auto& c : cases) {
    auto checked = validate_content_filename(c.name, c.type);
    EXPECT_EQ(checked ? checked->text() : checked.error(), c.expected) << c.name << " / " << c.type.value_or("-");
  }
}

// Backslashes act as separators, and empty or "." steps inside a path are allowed. A path is
// refused if it starts with ".", has a ".." step, is absolute or a UNC share, holds a colon or a
// control character, or is empty, "." or "..".
TEST(ContentPath, SafeRelativePaths) {
  for (std::string safe : {"mods/a.jar", "config\\x.toml", "a//b", "a/./b", "a/", "saves/My World/level.dat"})
    EXPECT_TRUE(is_safe_content_path(safe)) << safe;
  for (std::string unsafe : {"", "../a", "a/../b", "./a", "/a", "\\\\server\\share", "C:a", "a:b", "a/\x01b", ".", ".."})
    EXPECT_FALSE(is_safe_content_path(unsafe)) << unsafe;
  // The text returned by parse_content_path has every backslash separator rewritten as a forward
  // slash.
  EXPECT_EQ(parse_content_path("config\\sub\\x.toml")->text(), "config/sub/x.toml");
}

TEST(RefuseSymlinkPath, RefusesALinkAnywhereOnTheWay) {
  ScratchGame scratch;
  // outside/keep.txt is reachable only through the link game/linked. game/mods/dangling.jar points
  // at a missing target, so links are tested as a middle folder, as the last step and as a
  // dangling entry.
  scratch.write("outside/keep.txt", "outside");
  scratch.link("game/linked", scratch / "outside");
  scratch.link("game/mods/dangling.jar", scratch / "nowhere");
  const HeldDir root = scratch.game_root();
  struct Case {
    std::string relative;
    std::string expected;
  };
  const std::string game = (scratch / "game").string();
  // Refusals name the absolute path of the link met. A missing folder is not an error and yields
  // the joined path with backslashes turned into slashes.
  const std::vector<Case> cases = {
      {"linked/new/file.txt", "Refusing to follow a symbolic link: " + game + "/linked"},
      {"linked", "Refusing to follow a symbolic link: " + game + "/linked"},
      {"mods/dangling.jar", "Refusing to follow a symbolic link: " + game + "/mods/dangling.jar"},
      {"../outside/keep.txt", "Unsafe relative path: ../outside/keep.txt"},
      {"missing/deeper/file.txt", "ok: " + game + "/missing/deeper/file.txt"},
      {"mods\\a.jar", "ok: " + game + "/mods/a.jar"},
  };
  for (const auto& c : cases) {
    auto entry = refuse_symlink_path(root, c.relative);
    EXPECT_EQ(entry ? "ok: " + entry->path.string() : entry.error(), c.expected) << c.relative;
  }
  // Without MissingFolders::Create the lookup of missing/deeper made no folder, and the refused
  // link left the outside file untouched.
  EXPECT_FALSE(fs::exists(scratch / "game/missing"));
  EXPECT_EQ(scratch.files("outside"), (std::map<std::string, std::string>{{"keep.txt", "outside"}}));
}

TEST(RefuseSymlinkPath, HoldsTheFolderAndCreatesMissingOnesOnRequest) {
  ScratchGame scratch;
  const HeldDir root = scratch.game_root();
  // By default missing folders still give success, but no folder is held, so dir.fd is empty.
  auto missing = refuse_symlink_path(root, "config/sub/x.toml");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->dir.fd);

  // With Create, config and sub are made, the deepest one is held open, and name keeps only the
  // final step.
  auto created = refuse_symlink_path(root, "config/sub/x.toml", MissingFolders::Create);
  ASSERT_TRUE(created);
  ASSERT_TRUE(created->dir.fd);
  EXPECT_EQ(created->dir.path, scratch / "game/config/sub");
  EXPECT_EQ(created->name.text(), "x.toml");
  // The held folder is the one a later write lands in.
  auto file = create_file_exclusive(created->dir.fd.get(), created->name);
  ASSERT_TRUE(file);
  EXPECT_TRUE(fs::is_regular_file(scratch / "game/config/sub/x.toml"));

  // A regular file in the middle of the path is neither followed nor replaced, and the walk fails
  // with the system text for ENOTDIR.
  scratch.write("game/plain-file", "x");
  auto through_file = refuse_symlink_path(root, "plain-file/x.toml", MissingFolders::Create);
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error(), os_error_text(ENOTDIR));
}

TEST(EnsureContentDir, WalksPlainFoldersAndRefusesLinks) {
  ScratchGame scratch;
  const HeldDir root = scratch.game_root();
  // ensure_content_dir takes already-parsed SafeName steps, creates version_mods/1.20.1 under the
  // root and returns its path.
  std::vector<SafeName> names = {*SafeName::parse("version_mods"), *SafeName::parse("1.20.1")};
  auto folder = ensure_content_dir(root, names);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->path, scratch / "game/version_mods/1.20.1");
  EXPECT_TRUE(fs::is_directory(folder->path));

  scratch.hold("outside");
  // A link to a real folder at shaderpacks is refused with the link's path, and nothing named
  // deeper appears inside outside.
  scratch.link("game/shaderpacks", scratch / "outside");
  std::vector<SafeName> linked = {*SafeName::parse("shaderpacks"), *SafeName::parse("deeper")};
  auto refused = ensure_content_dir(root, linked);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Refusing to use a non-regular content directory: " + (scratch / "game/shaderpacks").string());
  EXPECT_FALSE(fs::exists(scratch / "outside/deeper"));
}

}  // namespace
}  // namespace qv
