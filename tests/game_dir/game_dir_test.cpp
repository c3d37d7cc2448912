/*
 * Tests the checks and creation of the game directory and of child folders beneath it, and the
 * choice of a default game directory under the home folder. Texts are judged by Windows-style
 * rules before the disk is touched. The directory itself must then be a real folder, not a link or
 * file, while links above it are followed. refusal and child_dirs turn each result into the
 * accepted path or the error's display text, and TempTree's canonical root lets expected paths
 * compare as they are.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "fs/game_dir.h"
#include "temp_tree.h"

namespace qv {
namespace {

using testing::TempTree;

// Expected display texts; each group of refusals in the table below shares one of these.
constexpr const char* kInvalid = "Storage error: Путь к папке игры указан неверно";
constexpr const char* kBadCharacters = "Storage error: Путь к папке игры содержит недопустимые символы";
constexpr const char* kTrailing = "Storage error: Имя папки не должно заканчиваться пробелом или точкой";
constexpr const char* kNotAbsolute =
    "Storage error: Папка игры должна быть абсолютным путём, не корнем диска и не содержать '..'";

std::string refusal(std::string_view text, bool create = false) {
  auto result = resolve_game_dir(text, create);
  return result ? "accepted: " + result->path().string() : result.error().display();
}

// How a Windows rule reads on this system: absolute means a leading "/",
// and ':' and '\' have no place in a game directory. The device-name and
// trailing space-or-dot rules hold as on Windows.
TEST(ResolveGameDir, RefusesTextsThatCannotBeAGameDirectory) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Leading or trailing white space, control characters, a double leading slash and invalid UTF-8
  // are invalid; ':', '|', '\' and '?' are bad characters. A device name is matched on the part
  // before the first dot in any case, so "aux.tar.gz" is reserved. "." and ".." end in a dot and
  // fall under the trailing rule.
  const std::vector<Case> cases = {
      {"", kInvalid},
      {" /games", kInvalid},
      {"/games ", kInvalid},
      {"/games\u00A0", kInvalid},             // no-break space is white space too
      {"/ga\tmes", kInvalid},
      {"/ga\u0085mes", kInvalid},             // C1 control
      {"/ga\x7Fmes", kInvalid},
      {"//server/share", kInvalid},
      {"/games/\xFF", kInvalid},              // not UTF-8
      {"/games/mc:x", kBadCharacters},
      {"C:/Games", kBadCharacters},
      {"/games/a|b", kBadCharacters},
      {"/games/a\\b", kBadCharacters},
      {"/games/what?", kBadCharacters},
      {"/games/con.txt", "Storage error: Имя папки «con.txt» зарезервировано Windows"},
      {"/games/Lpt9", "Storage error: Имя папки «Lpt9» зарезервировано Windows"},
      {"/games/aux.tar.gz/mc", "Storage error: Имя папки «aux.tar.gz» зарезервировано Windows"},
      {"/games/mc.", kTrailing},
      {"/games/mc /x", kTrailing},
      {"/games/..", kTrailing},
      {"/games/./mc", kTrailing},
      {"/", kNotAbsolute},
      {"games/mc", kNotAbsolute},
      {"~/games", kNotAbsolute},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.expected) << c.text;
}

TEST(ResolveGameDir, LengthLimitIsCountedInBytes) {
  // 32767 bytes still passes the text rules; one more byte makes the text invalid.
  std::string at_limit = "/" + std::string(32766, 'a');
  // Long enough to pass the text rules; the system then refuses the name.
  EXPECT_NE(refusal(at_limit), kInvalid);
  EXPECT_EQ(refusal(at_limit + "a"), kInvalid);
}

TEST(ResolveGameDir, AcceptsNamesThatOnlyResembleReservedOnes) {
  TempTree tree;
  // Only exact device names are reserved, so these near misses are accepted as given.
  for (std::string name : {"com0", "console", ".minecraft", "LPT", "nul1"}) {
    auto dir = tree.dir(name);
    EXPECT_EQ(refusal(dir.string()), "accepted: " + dir.string()) << name;
  }
}

TEST(ResolveGameDir, CreatesOnlyWhenAsked) {
  TempTree tree;
  auto wanted = tree.root() / "new" / "games";
  // Without create a missing directory is reported from the failed inspection and nothing is made;
  // with create the missing parent "new" is made too.
  EXPECT_EQ(refusal(wanted.string(), false),
            "Storage error: Failed to inspect game directory: No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(wanted));
  EXPECT_EQ(refusal(wanted.string(), true), "accepted: " + wanted.string());
  EXPECT_TRUE(std::filesystem::is_directory(wanted));
}

TEST(ResolveGameDir, ReportsAFolderThatCannotBeCreated) {
  TempTree tree;
  auto file = tree.file("plain");
  auto wanted = (file / "games").string();
  // A regular file as parent makes creation fail with ENOTDIR, reported together with the wanted
  // path.
  EXPECT_EQ(refusal(wanted, true),
            "Storage error: Не удалось создать папку игры «" + wanted + "»: Not a directory (os error 20)");
}

TEST(ResolveGameDir, RefusesALinkOrFileButFollowsLinksAbove) {
  TempTree tree;
  auto real = tree.dir("real/games");
  auto linked_parent = tree.link("parent-link", tree.root() / "real");
  auto linked_dir = tree.link("dir-link", real);
  auto file = tree.file("file");
  // Trailing separators would make the system read the link's target instead.
  for (const std::string& text : {linked_dir.string(), linked_dir.string() + "/", linked_dir.string() + "///"}) {
    EXPECT_EQ(refusal(text), "Storage error: Game directory is not a regular directory") << text;
  }
  EXPECT_EQ(refusal(file.string()), "Storage error: Game directory is not a regular directory");
  // Through a linked parent, the accepted path is the resolved real folder, not the text that was
  // given.
  EXPECT_EQ(refusal((linked_parent / "games").string()), "accepted: " + real.string());
  // Doubled and trailing separators are harmless.
  EXPECT_EQ(refusal(tree.root().string() + "//real///games/"), "accepted: " + real.string());
}

TEST(GameDirWalk, CreatesFoldersAndRefusesALinkAnywhereOnTheWay) {
  TempTree tree;
  auto outside = tree.dir("outside");
  auto game = resolve_game_dir(tree.dir("game").string(), false);
  ASSERT_TRUE(game);
  // With create, open_dir makes versions/1.20.1 under the game directory.
  ASSERT_TRUE(game->open_dir(*RelativePath::parse("versions/1.20.1"), true));
  EXPECT_TRUE(std::filesystem::is_directory(tree.root() / "game/versions/1.20.1"));

  tree.link("game/libraries", outside);
  // A link at "libraries" is refused whether it is the last part or a folder on the way, and
  // nothing is made in its target.
  for (const char* below : {"libraries", "libraries/org/lwjgl", "libraries/x"}) {
    auto opened = game->open_dir(*RelativePath::parse(below), true);
    ASSERT_FALSE(opened) << below;
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_FALSE(game->open_dir(*RelativePath::parse("missing"), false));
}

std::string child_dirs(const std::filesystem::path& base, std::vector<std::string_view> names, bool create) {
  auto result = ensure_child_dirs(base, names, create);
  return result ? "ok: " + result->string() : result.error().display();
}

TEST(EnsureChildDirs, RefusesNamesThatAreNotOnePlainComponent) {
  TempTree tree;
  // Each name must be one plain component; all are checked before any folder is made, so
  // "versions" never appears although it comes first.
  for (std::string_view name : {"versions/x", "..", ".", "", "a\tb", "a\\b", "c:"}) {
    EXPECT_EQ(child_dirs(tree.root(), {"versions", name}, true), "Storage error: Child directory component is invalid")
        << name;
  }
  // Nothing was made for the names that came before the bad one.
  EXPECT_FALSE(std::filesystem::exists(tree.root() / "versions"));
}

TEST(EnsureChildDirs, WalksCreatesAndRefusesWhatIsNotAPlainFolder) {
  TempTree tree;
  auto base = tree.root();
  tree.file("jar");
  tree.link("linked", tree.dir("elsewhere"));
  struct Case {
    std::vector<std::string_view> names;
    bool create;
    std::string expected;
  };
  // An existing chain passes without create, and a missing one without create reports the failed
  // inspection. A file or link on the way is refused at its own path, and nothing is made behind
  // the link. An empty list yields the base itself.
  const std::vector<Case> cases = {
      {{"a", "b", "c"}, true, "ok: " + (base / "a/b/c").string()},
      {{"a", "b"}, false, "ok: " + (base / "a/b").string()},
      {{"missing"}, false,
       "Storage error: Failed to inspect directory " + (base / "missing").string() +
           ": No such file or directory (os error 2)"},
      {{"jar"}, true, "Storage error: Directory is not a regular directory: " + (base / "jar").string()},
      {{"linked", "x"}, true, "Storage error: Directory is not a regular directory: " + (base / "linked").string()},
      {{"jar", "x"}, true, "Storage error: Directory is not a regular directory: " + (base / "jar").string()},
      {{}, false, "ok: " + base.string()},
  };
  for (const auto& c : cases) EXPECT_EQ(child_dirs(base, c.names, c.create), c.expected);
  EXPECT_FALSE(std::filesystem::exists(tree.root() / "elsewhere" / "x"));
}

TEST(EnsureChildDirs, ACreationFailureIsAnIoError) {
  // Nobody, root included, may make folders directly in /proc.
  std::string result = child_dirs("/proc", {"qv-not-here"}, true);
  // Only the prefix and the trailing ")" of the OS error text are checked, since the error number
  // may differ.
  EXPECT_TRUE(result.starts_with("IO error: ") && result.ends_with(")")) << result;
}

// .minecraft is chosen when it exists, else .ferrowick when it exists, else .minecraft again; any
// kind of entry counts as existing.
TEST(DefaultGameDir, PrefersMinecraftThenFerrowickUnderHome) {
  TempTree tree;
  ::setenv("HOME", tree.root().c_str(), 1);
  EXPECT_EQ(default_game_dir(), (tree.root() / ".minecraft").string());
  tree.dir(".ferrowick");
  EXPECT_EQ(default_game_dir(), (tree.root() / ".ferrowick").string());
  tree.file(".minecraft");  // any entry counts, a file too
  EXPECT_EQ(default_game_dir(), (tree.root() / ".minecraft").string());
}

TEST(DefaultGameDir, FallsBackToTheAccountsHomeWithoutHome) {
  ::unsetenv("HOME");
  // With HOME unset the result must still be an absolute path ending in .minecraft.
  std::string result = default_game_dir();
  EXPECT_TRUE(result.ends_with("/.minecraft")) << result;
  EXPECT_TRUE(result.starts_with("/")) << result;
}

// Each round, eight threads race to create the same chain in a fresh tree, and every one must
// succeed, so a folder made by another thread in between is no error.
TEST(EnsureChildDirs, ConcurrentCreationOfTheSameFoldersSucceedsEverywhere) {
  for (int round = 0; round < 20; ++round) {
    TempTree tree;
    constexpr std::string_view names[] = {".quorvane", "runtime", "natives"};
    std::vector<std::thread> threads;
    std::array<bool, 8> ok{};
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] { ok[i] = ensure_child_dirs(tree.root(), names, true).has_value(); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(ok[i]) << "round " << round << " thread " << i;
  }
}

}  // namespace
}  // namespace qv
