/*
 * Checks delete_mod on a scratch game directory for plain items of each content type, loose
 * modpack files, and installed modpacks recorded in the registry. remove wraps delete_mod and
 * turns its result into "ok" or the error text, so each expectation compares a single string.
 * InstalledScene builds a registry whose records own some files and not others. The rename fault
 * hooks then make the registry write or the staging of files fail, so the tests can check that
 * nothing moved.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/unicode_text.h"
#include "mods/items/content_delete.h"
#include "mods/modpacks/modpack_registry.h"
#include "net/body_parts.h"
#include "rename_faults.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Text = std::optional<std::string>;
using Records = std::vector<ModpackRecord>;

// Takes type before subfolder, the reverse of delete_mod's order. A missing type falls back to
// mods, as the first call in PlainItemsOfEachType shows.
std::string remove(const ScratchGame& scratch, std::string_view filename, const Text& type,
                   const Text& subfolder = std::nullopt) {
  auto deleted = delete_mod((scratch / "game").string(), filename, subfolder, type);
  return deleted ? "ok" : deleted.error();
}

// Hex SHA-512 of the text, used as the recorded digest of a file's content.
std::string digest(std::string_view content) { return net::digest_hex(net::DigestKind::Sha512, content); }

TEST(DeleteMod, PlainItemsOfEachType) {
  ScratchGame scratch;
  scratch.write("game/mods/x.jar", "x");
  scratch.write("game/version_mods/1.20.1/v.jar.disabled", "v");
  scratch.write("game/servers/paper-1.20.1/plugins/p.jar", "p");
  scratch.write("game/shaderpacks/s.zip", "s");
  scratch.write("game/resourcepacks/r.zip.disabled", "r");
  scratch.write("game/saves/World/region/r.0.0.mca", "w");
  scratch.write("game/saves/w.zip", "wz");
  scratch.write("outside/Victim/level.dat", "keep");
  scratch.link("game/saves/Linked", scratch / "outside/Victim");

  // Each type picks its own folder. Mods with a subfolder go to version_mods/<subfolder>, plugins
  // to servers/<subfolder>/plugins, shaders to shaderpacks, and maps deletes a whole world folder
  // under saves. Deleting a file that is already gone is an error here, unlike loose modpacks.
  EXPECT_EQ(remove(scratch, "x.jar", std::nullopt), "ok");
  EXPECT_EQ(remove(scratch, "x.jar", "mods"), "Failed to inspect item x.jar: " + os_error_text(ENOENT));
  EXPECT_EQ(remove(scratch, "v.jar.disabled", "mods", "1.20.1"), "ok");
  EXPECT_EQ(remove(scratch, "p.jar", "plugins", "paper-1.20.1"), "ok");
  EXPECT_EQ(remove(scratch, "s.zip", "shaders"), "ok");
  EXPECT_EQ(remove(scratch, "r.zip.disabled", "resourcepacks"), "ok");
  EXPECT_EQ(remove(scratch, "World", "maps"), "ok");
  EXPECT_EQ(remove(scratch, "w.zip", "saves"), "ok");
  EXPECT_EQ(remove(scratch, "Linked", "maps"), "Refusing to delete a symbolic link");
  EXPECT_EQ(remove(scratch, "x.txt", "mods"), "Mod file must have .jar or .jar.disabled extension");
  // game_files lists a link as "-> " followed by its target, so the expected map is the lone link
  // left behind.
  EXPECT_EQ(scratch.game_files(), (Files{{"saves/Linked", "-> " + (scratch / "outside/Victim").string()}}));
  EXPECT_EQ(scratch.files("outside"), (Files{{"Victim/level.dat", "keep"}}));
}

TEST(DeleteMod, LooseModpacks) {
  ScratchGame scratch;
  scratch.write("game/modpacks/a.mrpack", "a");
  scratch.write("game/modpacks/unpacked/x.txt", "x");
  scratch.write("outside/x.mrpack", "keep");
  scratch.link("game/modpacks/link.mrpack", scratch / "outside/x.mrpack");
  // Deleting a loose modpack that is already gone still reports success, under both the .mrpack
  // and the .modpack name. The type "modpack" also removes a whole folder.
  EXPECT_EQ(remove(scratch, "a.mrpack", "modpacks"), "ok");
  EXPECT_EQ(remove(scratch, "a.mrpack", "modpacks"), "ok");
  EXPECT_EQ(remove(scratch, "gone.modpack", "modpacks"), "ok");
  EXPECT_EQ(remove(scratch, "unpacked", "modpack"), "ok");
  EXPECT_EQ(remove(scratch, "link.mrpack", "modpacks"), "Refusing to delete a symbolic link");
  EXPECT_EQ(scratch.game_files(), (Files{{"modpacks/link.mrpack", "-> " + (scratch / "outside/x.mrpack").string()}}));
}

// A game directory with two installed modpacks and the player's own changes.
struct InstalledScene {
  ScratchGame scratch;
  InstalledScene() {
    const Files files = {{"mods/a.jar", "a"},
                         {"mods/b.jar", "b"},
                         {"mods/off.jar.disabled", "off"},
                         {"mods/both.jar", "both"},
                         {"mods/shared.jar", "shared"},
                         {"config/edited.toml", "edited by the player"},
                         {"config/plain.toml", "no digest"},
                         {"mods/mine.jar", "player's"}};
    for (const auto& [path, content] : files) scratch.write("game/" + path, content);
    ModpackRecord other;
    other.id = "other";
    other.name = "Other";
    other.version = "1";
    other.files = {"mods/shared.jar"};
    ModpackRecord pack;
    pack.id = "pack";
    pack.name = "The Pack";
    pack.version = "2";
    // The pack lists off.jar, whose file exists only as off.jar.disabled, and lists both.jar
    // together with both.jar.disabled, of which only both.jar exists. shared.jar is also owned by
    // the other record.
    pack.files = {"mods/a.jar",         "mods/b.jar",       "mods/off.jar",           "mods/both.jar",
                  "mods/both.jar.disabled", "mods/shared.jar", "config/edited.toml", "config/plain.toml"};
    // a.jar's digest is uppercased, so matching must ignore hex case. config/edited.toml records
    // the digest of different text than is on disk, and config/plain.toml records no digest at
    // all.
    pack.file_hashes = {{"mods/a.jar", ascii_upper(digest("a"))},
                        {"mods/b.jar", digest("b")},
                        {"mods/off.jar", digest("off")},
                        {"mods/both.jar", digest("both")},
                        {"mods/both.jar.disabled", digest("both")},
                        {"mods/shared.jar", digest("shared")},
                        {"config/edited.toml", digest("as installed")}};
    EXPECT_TRUE(write_installed_modpacks(scratch.game(), Records{other, pack}));
  }
  static std::string ascii_upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> found;
    const auto records = read_installed_modpacks(scratch.game());
    for (const auto& record : *records) found.push_back(record.id);
    return found;
  }
};

TEST(DeleteMod, AnInstalledModpackTakesOnlyItsUnchangedFilesEachOnce) {
  InstalledScene scene;
  EXPECT_EQ(remove(scene.scratch, "pack.modpack", "modpacks"), "ok");
  // Left behind are shared.jar, still owned by other; edited.toml, whose content no longer matches
  // its digest; plain.toml, which has no digest; and mine.jar, which no record owns. a.jar, b.jar,
  // off.jar.disabled and both.jar are each deleted once.
  EXPECT_EQ(scene.scratch.game_files(), (Files{{"mods/shared.jar", "shared"},
                                              {"config/edited.toml", "edited by the player"},
                                              {"config/plain.toml", "no digest"},
                                              {"mods/mine.jar", "player's"}}));
  EXPECT_EQ(scene.ids(), std::vector<std::string>{"other"});
  // The record is found by its name too; the one that is gone leaves nothing to do.
  EXPECT_EQ(remove(scene.scratch, "Other.modpack", "modpacks"), "ok");
  EXPECT_EQ(scene.ids(), std::vector<std::string>{});
  EXPECT_EQ(remove(scene.scratch, "pack.modpack", "modpacks"), "ok");
}

TEST(DeleteMod, AFailedRegistryWriteOrStagingPutsEveryFileBack) {
  {
    InstalledScene scene;
    const Files before = scene.scratch.game_files();
    // The first rename whose target is the registry file fails, so the record removal is never
    // saved and every staged file has to return.
    testing::arm_rename_fault(1, testing::RenameFault::Fail,
                              [](std::string_view name) { return name == "installed_modpacks.json"; });
    EXPECT_EQ(remove(scene.scratch, "pack.modpack", "modpacks"),
              "Failed to save installed modpacks: " + os_error_text(EIO));
    testing::disarm_rename_fault();
    EXPECT_EQ(scene.scratch.game_files(), before);
    EXPECT_EQ(scene.ids(), (std::vector<std::string>{"other", "pack"}));
  }
  {
    InstalledScene scene;
    const Files before = scene.scratch.game_files();
    // The second staging rename fails. The error names b.jar, so a.jar had already been moved
    // aside and must be put back.
    testing::arm_rename_fault(2, testing::RenameFault::Fail,
                              [](std::string_view name) { return name.ends_with(".taviskdelete"); });
    EXPECT_EQ(remove(scene.scratch, "pack.modpack", "modpacks"),
              "Failed to stage owned modpack file " + (scene.scratch / "game/mods/b.jar").string() +
                  " for deletion: " + os_error_text(EIO));
    testing::disarm_rename_fault();
    EXPECT_EQ(scene.scratch.game_files(), before);
    EXPECT_EQ(scene.ids(), (std::vector<std::string>{"other", "pack"}));
  }
}

TEST(DeleteMod, AnOwnedPathThroughALinkStopsTheDeletionBeforeAnythingMoves) {
  InstalledScene scene;
  scene.scratch.write("outside/x.jar", "x");
  scene.scratch.link("game/linked", scene.scratch / "outside");
  auto records = *read_installed_modpacks(scene.scratch.game());
  // records[1] is pack, which was written after other. Its new path runs through the game/linked
  // link with a matching digest, so only the link check can refuse it.
  records[1].files.push_back("linked/x.jar");
  records[1].file_hashes["linked/x.jar"] = digest("x");
  ASSERT_TRUE(write_installed_modpacks(scene.scratch.game(), records));
  const Files before = scene.scratch.game_files();
  EXPECT_EQ(remove(scene.scratch, "pack.modpack", "modpacks"),
            "Refusing to follow a symbolic link: " + (scene.scratch / "game/linked").string());
  EXPECT_EQ(scene.scratch.game_files(), before);
  EXPECT_EQ(scene.scratch.files("outside"), (Files{{"x.jar", "x"}}));
}

}  // namespace
}  // namespace qv
