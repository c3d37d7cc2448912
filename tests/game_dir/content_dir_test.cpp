/*
 * Tests three steps: how content type texts map to content types, how server identifiers are
 * parsed, and how a game directory, optional subfolder and type resolve to the folder for that
 * content, created if missing. The content_dir helper folds a result into "ok: <path>" or the
 * error text, so each table row is one string comparison.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mods/content_dir.h"
#include "mods/server_id.h"
#include "temp_tree.h"

namespace qv {
namespace {

using testing::TempTree;
using Text = std::optional<std::string>;

TEST(ContentType, NormalisesThePagesTexts) {
  struct Case {
    Text text;
    std::string_view type;
  };
  // Texts are trimmed of Unicode white space and compared without case. Missing, empty, "all", and
  // singulars such as "mod", "texture" and "save" fall to mods, while the plurals "saves" and
  // "textures" select maps and resource packs.
  const std::vector<Case> cases = {
      {std::nullopt, "mods"},         {"", "mods"},           {"all", "mods"},
      {"mod", "mods"},                {"texture", "mods"},    {"save", "mods"},
      {" Worlds ", "maps"},           {"SAVES", "maps"},      {"Map", "maps"},
      {"shaderpacks", "shaders"},     {"\u3000shader", "shaders"},
      {"TexturePack", "resourcepacks"}, {"textures", "resourcepacks"},
      {"plugin", "plugins"},          {"modpack", "modpacks"},
      {"MODPAC\u212A", "modpacks"},   // Kelvin sign lower-cases to 'k'
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_name(normalize_content_type(c.text)), c.type) << c.text.value_or("<none>");
}

TEST(ServerId, ParsesPlatformAndVersion) {
  // An identifier is a lower-case known platform, a dash and a version of digits and dots of up to
  // 40 characters.
  auto id = parse_server_id("paper-1.21.4");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->platform, "paper");
  EXPECT_EQ(id->version, "1.21.4");
  for (std::string ok : std::vector<std::string>{"purpur-1.21", "spigot-1.8.8", "craftbukkit-" + std::string(40, '1')})
    EXPECT_TRUE(parse_server_id(ok)) << ok;
  // Forge, upper case, a suffix, surrounding spaces, a slash and a 41-character version all give
  // the same message.
  for (std::string bad : std::vector<std::string>{"paper-", "paper", "PAPER-1.21", "forge-1.20.1", "paper-1.21-rc1", " paper-1.21",
                          "paper-1.21 ", "paper-" + std::string(41, '1'), "paper-1/2"}) {
    auto refused = parse_server_id(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "Invalid server identifier");
  }
}

std::string content_dir(const std::string& game_dir, Text subfolder, Text type) {
  auto result = resolve_content_dir(game_dir, subfolder, type);
  return result ? "ok: " + result->path.string() : result.error();
}

TEST(ResolveContentDir, PicksAndCreatesTheFolderOfEachType) {
  TempTree tree;
  std::string game = (tree.root() / "game").string();
  struct Case {
    Text subfolder;
    Text type;
    std::string expected;
  };
  // Only for mods is the subfolder trimmed and checked as one plain name, going under
  // version_mods. Maps, shaders, resource packs and modpacks ignore it, even "../x". Plugins
  // require it and take it untrimmed as a server identifier under servers/<id>/plugins.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "ok: " + game + "/mods"},
      {"   ", "mods", "ok: " + game + "/mods"},
      {" 1.20.1 ", std::nullopt, "ok: " + game + "/version_mods/1.20.1"},
      {"a..b", std::nullopt, "Invalid subfolder name"},
      {"x/y", std::nullopt, "Invalid subfolder name"},
      {"C:", std::nullopt, "Invalid subfolder name"},
      {"x\\y", std::nullopt, "Invalid subfolder name"},
      {".", std::nullopt, "Invalid subfolder name"},
      {"1.20\n", "mods", "ok: " + game + "/version_mods/1.20"},  // trimmed first
      {"a\tb", "mods", "Invalid subfolder name"},
      {"ignored", "Worlds", "ok: " + game + "/saves"},
      {"../x", "shaders", "ok: " + game + "/shaderpacks"},
      {std::nullopt, "resourcepack", "ok: " + game + "/resourcepacks"},
      {std::nullopt, "modpacks", "ok: " + game + "/modpacks"},
      {"paper-1.20.1", "plugins", "ok: " + game + "/servers/paper-1.20.1/plugins"},
      {std::nullopt, "plugins", "Choose a server before managing plugins"},
      {" paper-1.20.1", "plugins", "Invalid server identifier"},
  };
  for (const auto& c : cases) {
    std::string result = content_dir(game, c.subfolder, c.type);
    EXPECT_EQ(result, c.expected) << c.subfolder.value_or("<none>") << " / " << c.type.value_or("<none>");
    // Every accepted result names a folder that exists afterwards, so resolving also creates it.
    if (result.starts_with("ok: ")) {
      EXPECT_TRUE(std::filesystem::is_directory(result.substr(4)));
    }
  }
}

TEST(ResolveContentDir, RefusesWhatIsNotAPlainFolderAndBadGameDirectories) {
  TempTree tree;
  auto game = tree.dir("game");
  // A file at "mods" and a link at "saves" must be refused rather than used or replaced.
  tree.file("game/mods");
  tree.link("game/saves", tree.dir("elsewhere"));
  EXPECT_EQ(content_dir(game.string(), std::nullopt, std::nullopt),
            "Refusing to use a non-regular content directory: " + (game / "mods").string());
  EXPECT_EQ(content_dir(game.string(), std::nullopt, "maps"),
            "Refusing to use a non-regular content directory: " + (game / "saves").string());
  // A relative game directory is refused with the game directory's own message.
  EXPECT_EQ(content_dir("relative/game", std::nullopt, std::nullopt),
            "Storage error: Папка игры должна быть абсолютным путём, не корнем диска и не содержать '..'");
}

}  // namespace
}  // namespace qv
