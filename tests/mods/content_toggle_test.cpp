/*
 * Drives toggle_mod and toggle_all_mods against a scratch game folder and compares the whole file
 * tree afterwards, so each rename and each refusal is judged by the files it leaves. Switching off
 * appends ".disabled" and switching on removes it. Worlds are folders, plugins need a server
 * subfolder, and mods may sit in a version subfolder. Installed modpacks are records in
 * installed_modpacks.json whose listed files are renamed together with the record. The registry
 * tests check that a failed save or a blocked rename puts earlier renames back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "mods/items/content_toggle.h"
#include "mods/modpacks/modpack_registry.h"
#include "rename_faults.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Text = std::optional<std::string>;
using Records = std::vector<ModpackRecord>;

// A 128-character digest stored against a file, so the test can watch the hash key follow its
// file's rename.
const std::string kDigestA(128, 'a');

// Returns "on" or "off" for the state after the switch, or the error text. toggle_mod takes the
// subfolder before the type, while toggle_all_mods takes the type first.
std::string toggle(const ScratchGame& scratch, std::string_view filename, const Text& type,
                   const Text& subfolder = std::nullopt) {
  auto state = toggle_mod((scratch / "game").string(), filename, subfolder, type);
  if (!state) return state.error();
  return *state ? "on" : "off";
}

// Returns the number of items switched as text, or the error.
std::string toggle_all(const ScratchGame& scratch, const Text& type, bool enable,
                       const Text& subfolder = std::nullopt) {
  auto count = toggle_all_mods((scratch / "game").string(), type, subfolder, enable);
  return count ? std::to_string(*count) : count.error();
}

// The record's name is "Pack " plus its id, which the lookup by name later relies on.
ModpackRecord pack(std::string id, std::vector<std::string> files, bool enabled = true) {
  ModpackRecord r;
  r.id = id;
  r.name = "Pack " + id;
  r.version = "1";
  r.enabled = enabled;
  r.files = std::move(files);
  return r;
}

// Reads the registry back and assumes it parses. Tests call it only after a successful write.
Records registry(const ScratchGame& scratch) { return *read_installed_modpacks(scratch.game()); }

TEST(ToggleMod, EachTypeSwitchesOffAndOnAgain) {
  ScratchGame scratch;
  scratch.write("game/mods/x.jar", "x");
  scratch.write("game/version_mods/1.20.1/v.jar", "v");
  scratch.write("game/servers/paper-1.20.1/plugins/p.jar", "p");
  scratch.write("game/shaderpacks/s.zip", "s");
  scratch.write("game/resourcepacks/r.zip", "r");
  scratch.write("game/saves/World/level.dat", "w");
  // A world whose folder name carries the suffix twice, used to show how many suffixes switching
  // on removes.
  scratch.write("game/saves/Old.disabled.disabled/level.dat", "o");
  scratch.write("game/saves/pack.zip", "z");

  struct Step {
    std::string filename;
    Text type;
    Text subfolder;
    std::string expected;
  };
  // " x.jar " is trimmed, and with no type it is treated as a mod. "shader", "maps", "saves" and
  // "worlds" are alternate type spellings, and a zip inside saves counts as a world.
  const std::vector<Step> steps = {
      {" x.jar ", std::nullopt, std::nullopt, "off"},
      {"x.jar.disabled", "mods", std::nullopt, "on"},
      {"v.jar", "mods", "1.20.1", "off"},
      {"p.jar", "plugins", "paper-1.20.1", "off"},
      {"s.zip", "shader", std::nullopt, "off"},
      {"r.zip", "resourcepacks", std::nullopt, "off"},
      {"World", "maps", std::nullopt, "off"},
      {"Old.disabled.disabled", "saves", std::nullopt, "on"},
      {"pack.zip", "worlds", std::nullopt, "off"},
  };
  for (const auto& step : steps) EXPECT_EQ(toggle(scratch, step.filename, step.type, step.subfolder), step.expected);
  // Old.disabled.disabled ends as plain Old, so switching on removed both suffixes. World was
  // renamed as a folder, with its level.dat inside it.
  EXPECT_EQ(scratch.game_files(), (Files{{"mods/x.jar", "x"},
                                        {"version_mods/1.20.1/v.jar.disabled", "v"},
                                        {"servers/paper-1.20.1/plugins/p.jar.disabled", "p"},
                                        {"shaderpacks/s.zip.disabled", "s"},
                                        {"resourcepacks/r.zip.disabled", "r"},
                                        {"saves/World.disabled/level.dat", "w"},
                                        {"saves/Old/level.dat", "o"},
                                        {"saves/pack.zip.disabled", "z"}}));
}

// No switch ever overwrites its target. Every case here is a refusal, and the tree is checked
// unchanged at the end.
TEST(ToggleMod, RefusesWhatItCannotSwitchAndNeverReplaces) {
  ScratchGame scratch;
  scratch.write("game/mods/x.jar", "enabled x");
  scratch.write("game/mods/x.jar.disabled", "disabled x");
  scratch.write("game/mods/y.jar", "y");
  // A dangling link at the disabled name counts as an existing target, so y.jar is refused just
  // like x.jar.
  scratch.link("game/mods/y.jar.disabled", scratch / "nowhere");
  const Files before = scratch.game_files();
  EXPECT_EQ(toggle(scratch, "x.jar", "mods"), "Cannot toggle item because x.jar.disabled already exists");
  EXPECT_EQ(toggle(scratch, "y.jar", "mods"), "Cannot toggle item because y.jar.disabled already exists");
  EXPECT_EQ(toggle(scratch, "nope.jar", "mods"), "Item does not exist: nope.jar");
  EXPECT_EQ(toggle(scratch, "x.zip", "mods"), "Mod file must have .jar or .jar.disabled extension");
  // Plugins without a server subfolder are refused. A server identifier with a leading space is
  // refused rather than trimmed, unlike filenames.
  EXPECT_EQ(toggle(scratch, "p.jar", "plugins"), "Choose a server before managing plugins");
  EXPECT_EQ(toggle(scratch, "p.jar", "plugins", " paper-1.20.1"), "Invalid server identifier");
  EXPECT_EQ(scratch.game_files(), before);
}

TEST(ToggleMod, AnInstalledModpackSwitchesItsJarsAndItsRecord) {
  ScratchGame scratch;
  scratch.write("game/mods/a.jar", "a");
  scratch.write("game/config/c.toml", "c");
  // The record lists a jar, a config file and a jar that is missing. Only the jar that exists is
  // renamed, config stays, and the missing entry is kept in the list unchanged.
  ModpackRecord installed = pack("pack", {"mods/a.jar", "config/c.toml", "mods/gone.jar"});
  installed.file_hashes = {{"mods/a.jar", kDigestA}};
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), Records{pack("first", {}), installed}));

  // "pack.modpack" finds the record whose id is "pack", which sits at index 1 after the record
  // "first".
  EXPECT_EQ(toggle(scratch, "pack.modpack", "modpacks"), "off");
  EXPECT_EQ(scratch.game_files(), (Files{{"mods/a.jar.disabled", "a"}, {"config/c.toml", "c"}}));
  // Switching off sets enabled to false and rewrites both the file list and the file_hashes keys
  // to the new names. mods/gone.jar is listed as before.
  ModpackRecord off = installed;
  off.enabled = false;
  off.files = {"mods/a.jar.disabled", "config/c.toml", "mods/gone.jar"};
  off.file_hashes = {{"mods/a.jar.disabled", kDigestA}};
  EXPECT_EQ(registry(scratch)[1], off);

  // Found by name when no id matches.
  EXPECT_EQ(toggle(scratch, "Pack pack", "modpack"), "on");
  // Switching back on restores the record exactly as it was first written.
  EXPECT_EQ(registry(scratch)[1], installed);
  EXPECT_EQ(scratch.game_files(), (Files{{"mods/a.jar", "a"}, {"config/c.toml", "c"}}));

  // A player's file at the disabled name blocks the whole modpack; no rename happens and the
  // record stays enabled.
  scratch.write("game/mods/a.jar.disabled", "player's");
  EXPECT_EQ(toggle(scratch, "pack.modpack", "modpacks"),
            "Cannot toggle modpack because the target already exists: mods/a.jar.disabled");
  EXPECT_EQ(registry(scratch)[1], installed);
}

TEST(ToggleMod, AFailedRegistryWriteRenamesTheFilesBack) {
  ScratchGame scratch;
  scratch.write("game/mods/a.jar", "a");
  scratch.write("game/mods/b.jar", "b");
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), Records{pack("pack", {"mods/a.jar", "mods/b.jar"})}));
  const std::string registry_before = scratch.read("game/installed_modpacks.json");
  // Renames involving installed_modpacks.json are armed to fail. The jars are therefore already
  // renamed when the save fails, and the toggle must rename them back.
  testing::arm_rename_fault(1, testing::RenameFault::Fail,
                            [](std::string_view name) { return name == "installed_modpacks.json"; });
  EXPECT_EQ(toggle(scratch, "pack.modpack", "modpacks"), "Failed to save installed modpacks: " + os_error_text(EIO));
  // Disarmed before the checks so the armed fault cannot reach any later rename.
  testing::disarm_rename_fault();
  EXPECT_EQ(scratch.game_files(), (Files{{"mods/a.jar", "a"}, {"mods/b.jar", "b"}}));
  // The registry text is byte for byte what it was before the failed toggle.
  EXPECT_EQ(scratch.read("game/installed_modpacks.json"), registry_before);
}

TEST(ToggleMod, LooseModpackArchives) {
  ScratchGame scratch;
  scratch.write("game/modpacks/loose.mrpack", "l");
  EXPECT_EQ(toggle(scratch, "loose.mrpack", "modpacks"), "off");
  EXPECT_EQ(toggle(scratch, "loose.mrpack.disabled", "modpacks"), "on");
  EXPECT_EQ(toggle(scratch, "none.mrpack", "modpacks"), "Modpack not found: none.mrpack");
  // A folder named like an archive is not treated as a loose modpack.
  scratch.hold("game/modpacks/folder.mrpack");
  EXPECT_EQ(toggle(scratch, "folder.mrpack", "modpacks"), "Modpack not found: folder.mrpack");
  scratch.write("game/modpacks/loose.mrpack.disabled", "other");
  EXPECT_EQ(toggle(scratch, "loose.mrpack", "modpacks"),
            "Cannot toggle modpack because loose.mrpack.disabled already exists");
  // Modpack names are checked before any lookup, so an illegal character gives the name error
  // rather than "not found".
  EXPECT_EQ(toggle(scratch, "bad?.mrpack", "modpacks"), "Modpack name contains illegal characters");

  // A malformed registry fails even a loose archive that has no record, and it fails before any
  // rename, so the archive keeps its name. Only the 38-character fixed prefix is compared, because
  // the parser's detail follows it.
  scratch.write("game/installed_modpacks.json", "[");
  EXPECT_EQ(toggle(scratch, "loose.mrpack", "modpacks").substr(0, 38), "Installed modpack manifest is invalid:");
  EXPECT_EQ(scratch.read("game/modpacks/loose.mrpack"), "l");
}

TEST(ToggleAllMods, SwitchesEveryItemOfTheFiveTypes) {
  ScratchGame scratch;
  scratch.write("game/mods/a.jar", "a");
  scratch.write("game/mods/b.jar.disabled", "b");
  // The hidden jar, the text file, the folder named folder.jar and taken.jar, whose other name
  // already exists, are all skipped.
  scratch.write("game/mods/.hidden.jar", "h");
  scratch.write("game/mods/notes.txt", "n");
  scratch.hold("game/mods/folder.jar");
  scratch.write("game/mods/taken.jar", "t");
  scratch.write("game/mods/taken.jar.disabled", "t off");
  scratch.write("game/shaderpacks/s.zip", "s");
  scratch.write("game/resourcepacks/r.zip", "r");
  scratch.write("game/saves/World/level.dat", "w");
  scratch.write("game/saves/w.zip", "wz");
  scratch.write("game/saves/readme.txt", "txt");
  scratch.write("game/modpacks/loose.mrpack", "l");
  // With no type the run switches no plugin, since plugins need a server subfolder.
  scratch.write("game/servers/paper-1.20.1/plugins/p.jar", "p");
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), Records{pack("pack", {"mods/owned.jar"})}));
  scratch.write("game/mods/owned.jar", "o");

  // a.jar and owned.jar of "mods", s, r, World, w.zip, loose.mrpack and the record,
  // whose jar the walk over "mods" has already switched.
  EXPECT_EQ(toggle_all(scratch, std::nullopt, false), "8");
  EXPECT_EQ(scratch.game_files(), (Files{{"mods/a.jar.disabled", "a"},
                                        {"mods/b.jar.disabled", "b"},
                                        {"mods/.hidden.jar", "h"},
                                        {"mods/notes.txt", "n"},
                                        {"mods/taken.jar", "t"},
                                        {"mods/taken.jar.disabled", "t off"},
                                        {"mods/owned.jar.disabled", "o"},
                                        {"shaderpacks/s.zip.disabled", "s"},
                                        {"resourcepacks/r.zip.disabled", "r"},
                                        {"saves/World.disabled/level.dat", "w"},
                                        {"saves/w.zip.disabled", "wz"},
                                        {"saves/readme.txt", "txt"},
                                        {"modpacks/loose.mrpack.disabled", "l"},
                                        {"servers/paper-1.20.1/plugins/p.jar", "p"}}));
  // The record is off, yet its list keeps the old name, because the jar was renamed by the walk
  // over mods and not through the record.
  EXPECT_FALSE(registry(scratch)[0].enabled);
  EXPECT_EQ(registry(scratch)[0].files, std::vector<std::string>{"mods/owned.jar"});

  // "all" and "ALL" are both accepted. b.jar, which started off, adds one to the eight switched
  // before.
  EXPECT_EQ(toggle_all(scratch, "all", true), "9");
  // Only mods: a, b and owned; taken.jar's other name is taken.
  EXPECT_EQ(toggle_all(scratch, "ALL", false), "3");
  // Without a server subfolder a plugin run switches nothing and returns 0, where a single toggle
  // is refused.
  EXPECT_EQ(toggle_all(scratch, "plugins", false), "0");
  // With the "plugin" spelling and a server subfolder, p.jar is switched.
  EXPECT_EQ(toggle_all(scratch, "plugin", false, "paper-1.20.1"), "1");
}

TEST(ToggleAllMods, ModsOfAVersionAndOfTheModsFolder) {
  ScratchGame scratch;
  scratch.write("game/mods/a.jar", "a");
  scratch.write("game/version_mods/1.20.1/v.jar", "v");
  // A version subfolder under "mods" switches that version's jars and those of the plain mods
  // folder, 2 in all.
  EXPECT_EQ(toggle_all(scratch, "mods", false, "1.20.1"), "2");
  EXPECT_TRUE(fs::exists(scratch / "game/version_mods/1.20.1/v.jar.disabled"));
  EXPECT_TRUE(fs::exists(scratch / "game/mods/a.jar.disabled"));

  // On an empty game a full run switches nothing but leaves each of the five content folders
  // created.
  ScratchGame empty;
  EXPECT_EQ(toggle_all(empty, "all", true), "0");
  for (std::string folder : {"mods", "shaderpacks", "resourcepacks", "saves", "modpacks"})
    EXPECT_TRUE(fs::is_directory(empty / "game" / folder)) << folder;
}

TEST(ToggleAllMods, AModpackThatCannotSwitchPutsTheEarlierOnesBack) {
  ScratchGame scratch;
  for (std::string name : {"one", "two", "three"}) scratch.write("game/mods/" + name + ".jar", name);
  // The second record's target is taken, so it fails after the first record has already switched.
  scratch.write("game/mods/two.jar.disabled", "player's");
  ASSERT_TRUE(write_installed_modpacks(
      scratch.game(),
      Records{pack("one", {"mods/one.jar"}), pack("two", {"mods/two.jar"}), pack("three", {"mods/three.jar"})}));
  const std::string registry_before = scratch.read("game/installed_modpacks.json");
  const Files before = scratch.game_files();
  EXPECT_EQ(toggle_all(scratch, "modpacks", false),
            "Cannot toggle modpack because the target already exists: mods/two.jar.disabled");
  // The first record's jar is renamed back, and the registry text is unchanged.
  EXPECT_EQ(scratch.game_files(), before);
  EXPECT_EQ(scratch.read("game/installed_modpacks.json"), registry_before);

  // With every record already off, the registry is not written again.
  scratch.write("game/mods/two.jar.disabled", "");
  fs::remove(scratch / "game/mods/two.jar.disabled");
  // All three records switch off, and the registry's inode is noted afterwards.
  ASSERT_EQ(toggle_all(scratch, "modpacks", false), "3");
  struct stat written {};
  ::stat((scratch / "game/installed_modpacks.json").c_str(), &written);
  scratch.write("game/modpacks/late.mrpack", "l");
  // Only the new loose archive switches. Saves go through a rename, as the fault test shows, so an
  // unchanged inode shows the registry was not written again.
  EXPECT_EQ(toggle_all(scratch, "modpacks", false), "1");
  struct stat after {};
  ::stat((scratch / "game/installed_modpacks.json").c_str(), &after);
  EXPECT_EQ(after.st_ino, written.st_ino);
}

}  // namespace
}  // namespace qv
