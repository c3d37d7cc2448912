/*
 * Tests list_mods for mods, shaders, resource packs, plugins, worlds and modpacks by comparing
 * whole listings as JSON, built through content_item_json. Files are placed with one fixed
 * modification time so each row (filename, name, enabled, size, modified, loader) can be written
 * out in full. The cases cover which files are shown, names without endings, .disabled meaning
 * off, hiding of modpack-owned files, world sizes, installed and loose modpacks, and sort order.
 * The last test checks detect_mod_loader's archive caps and its deadline.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mods/items/content_listing.h"
#include "mods/items/content_loader.h"
#include "mods/modpacks/modpack_registry.h"
#include "scratch_game.h"
#include "zip_builder.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Text = std::optional<std::string>;

// The modification time, in seconds since the epoch, that place gives every file, so rows can be
// written out exactly.
constexpr std::uint64_t kTime = 1700000000;

// Reads a fixture file under QV_FIXTURES_DIR whole, in binary.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A ZIP holding these entries, in this order, each with a little content.
std::string zip_of(const std::vector<std::string>& names) {
  std::vector<testing::RawZipEntry> entries;
  for (const auto& name : names) entries.push_back(testing::zip_entry(name, "content of " + name, 8,
                                                                      testing::deflate_bytes("content of " + name)));
  return testing::build_zip(entries);
}

// A file with a fixed last-write time, so rows can be compared whole.
void place(const ScratchGame& scratch, const std::string& relative, const std::string& bytes,
           std::uint64_t time = kTime) {
  scratch.write(relative, bytes);
  // Both access and modification time are set to `time`.
  const timespec times[2] = {{static_cast<time_t>(time), 0}, {static_cast<time_t>(time), 0}};
  ::utimensat(AT_FDCWD, (scratch / relative).c_str(), times, 0);
}

// Gives an error as a JSON string and rows as an array, so one EXPECT_EQ checks either outcome.
Json listed(const ScratchGame& scratch, const Text& type, const Text& subfolder = std::nullopt) {
  auto rows = list_mods((scratch / "game").string(), subfolder, type);
  if (!rows) return Json(rows.error());
  Json answer = Json::array();
  for (const auto& row : *rows) answer.push_back(content_item_json(row));
  return answer;
}

// The loader key is added only when given, matching rows whose loader was not found.
Json row(std::string filename, std::string name, bool enabled, std::uint64_t size, Text loader = std::nullopt,
         std::uint64_t modified = kTime) {
  Json item = {{"filename", filename}, {"name", name}, {"enabled", enabled}, {"size", size}, {"modified", modified}};
  if (loader) item["loader"] = *loader;
  return item;
}

// Installed rows report total_size 4242 as their size and installed_at 1600000000 as their
// modified time.
ModpackRecord record(std::string id, std::string name, std::string version, std::vector<std::string> files,
                     Text loader = std::nullopt) {
  ModpackRecord r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.version = std::move(version);
  r.files = std::move(files);
  r.installed_at = 1600000000;
  r.total_size = 4242;
  r.loader = std::move(loader);
  return r;
}

TEST(ListMods, RealShapedJarsAsATable) {
  ScratchGame scratch;
  // Entries every test jar has, so only the extra entries decide its loader.
  const std::vector<std::string> common = {"META-INF/MANIFEST.MF", "com/example/Mod.class", "assets/example/icon.png"};
  auto mod = [&](std::vector<std::string> extra) {
    std::vector<std::string> names = common;
    names.insert(names.end(), extra.begin(), extra.end());
    return zip_of(names);
  };
  struct File {
    std::string name;
    std::string bytes;
  };
  // Loader markers: fabric.mod.json and quilt.mod.json give fabric, META-INF/mods.toml and
  // mcmod.info give forge, neoforge.mods.toml gives neoforge. Names not ending in .jar or
  // .jar.disabled are not listed.
  const std::vector<File> files = {
      {"alpha.jar", mod({"fabric.mod.json", "alpha.mixins.json"})},
      {"bravo.jar", mod({"META-INF/mods.toml", "pack.mcmeta"})},
      {"charlie.jar", mod({"META-INF/neoforge.mods.toml", "pack.mcmeta"})},
      {"delta.jar", mod({})},
      {"echo.jar", "PK\x03\x04 not really a zip"},
      {"foxtrot.jar.disabled", mod({"quilt.mod.json"})},
      {"hotel.jar", mod({"fabric.mod.json", "META-INF/mods.toml"})},
      {"india.jar", mod({"mcmod.info"})},
      {"sodium-fabric-0.5.jar", "not a zip, never opened"},
      {"Ärger.jar", mod({"META-INF/mods.toml"})},
      {"A.jar", mod({})},
      {"a.jar.disabled", mod({})},
      {"readme.txt", "text"},
      {"kilo.zip", "zip"},
  };
  for (const auto& file : files) place(scratch, "game/mods/" + file.name, file.bytes);
  // golf.jar here and the link juliet.jar below are absent from the expected rows.
  scratch.hold("game/mods/golf.jar");
  scratch.link("game/mods/juliet.jar", scratch / "game/mods/alpha.jar");
  auto size = [&](std::string_view name) {
    return static_cast<std::uint64_t>(fs::file_size(scratch / "game/mods" / name));
  };

  // "A" sorts before "alpha" as a shorter lowercase prefix. hotel.jar, carrying both markers,
  // reads as fabric. sodium-fabric is fabric by its name alone, and echo.jar, a broken archive,
  // has no loader.
  const Json expected = {
      row("A.jar", "A", true, size("A.jar")),
      row("alpha.jar", "alpha", true, size("alpha.jar"), "fabric"),
      row("bravo.jar", "bravo", true, size("bravo.jar"), "forge"),
      row("charlie.jar", "charlie", true, size("charlie.jar"), "neoforge"),
      row("delta.jar", "delta", true, size("delta.jar")),
      row("echo.jar", "echo", true, size("echo.jar")),
      row("foxtrot.jar.disabled", "foxtrot", false, size("foxtrot.jar.disabled"), "fabric"),
      row("hotel.jar", "hotel", true, size("hotel.jar"), "fabric"),
      row("india.jar", "india", true, size("india.jar"), "forge"),
      row("sodium-fabric-0.5.jar", "sodium-fabric-0.5", true, size("sodium-fabric-0.5.jar"), "fabric"),
      row("Ärger.jar", "Ärger", true, size("Ärger.jar"), "forge"),
  };
  EXPECT_EQ(listed(scratch, std::nullopt), expected);
  // A version's own set lists the same way.
  for (const auto& file : files) place(scratch, "game/version_mods/1.20.1/" + file.name, file.bytes);
  // The subfolder " 1.20.1 " is trimmed and lists game/version_mods/1.20.1 exactly like game/mods.
  EXPECT_EQ(listed(scratch, "mods", " 1.20.1 "), expected);
}

TEST(ListMods, ModsThatAnInstalledModpackOwnsAreHiddenInBothStates) {
  ScratchGame scratch;
  ASSERT_TRUE(write_installed_modpacks(
      scratch.game(),
      std::vector{record("p", "P", "1", {"mods/owned.jar", "config/x.toml", "mods\\other.jar.disabled"})}));
  for (std::string folder : {"game/mods/", "game/version_mods/1.20.1/"})
    for (std::string name : {"owned.jar", "owned.jar.disabled", "other.jar", "free.jar"})
      place(scratch, folder + name, "x");
  // owned.jar is hidden enabled and disabled, in both folders.
  const Json expected = {row("free.jar", "free", true, 1)};
  EXPECT_EQ(listed(scratch, "mods"), expected);
  EXPECT_EQ(listed(scratch, "mods", "1.20.1"), expected);

  // A registry that is an object, not an array, makes listing fail with the parse error.
  scratch.write("game/installed_modpacks.json", "{}");
  EXPECT_EQ(listed(scratch, "mods"),
            "Installed modpack manifest is invalid: invalid type: map, expected a sequence at line 1 column 2");
}

TEST(ListMods, PacksAndPluginsByTheirEndings) {
  ScratchGame scratch;
  // Only names ending in .zip or .zip.disabled are shown: d.jar and the doubled .disabled are left
  // out, and x.zip.zip is named "x".
  for (std::string name : {"BSL.zip", "x.zip.zip", "Sildurs.zip.disabled", "d.jar", "e.zip.disabled.disabled"})
    place(scratch, "game/shaderpacks/" + name, "zz");
  EXPECT_EQ(listed(scratch, "Shaders"),
            (Json{row("BSL.zip", "BSL", true, 2), row("Sildurs.zip.disabled", "Sildurs", false, 2),
                  row("x.zip.zip", "x", true, 2)}));
  // An empty type lists nothing, and its folder, resourcepacks, exists afterwards.
  EXPECT_EQ(listed(scratch, "textures"), Json::array());
  EXPECT_TRUE(fs::is_directory(scratch / "game/resourcepacks"));

  // Plugins need a server subfolder; "plugin" works as the type too, and "fabric" in a plugin's
  // name gives no loader.
  EXPECT_EQ(listed(scratch, "plugins"), "Choose a server before managing plugins");
  EXPECT_EQ(listed(scratch, "plugins", "paper-1.20.1"), Json::array());
  place(scratch, "game/servers/paper-1.20.1/plugins/fabric-like-plugin.jar", "p");
  EXPECT_EQ(listed(scratch, "plugin", "paper-1.20.1"),
            (Json{row("fabric-like-plugin.jar", "fabric-like-plugin", true, 1)}));
}

TEST(ListMods, WorldsAndWorldArchives) {
  ScratchGame scratch;
  place(scratch, "game/saves/World One/level.dat", std::string(10, 'l'));
  place(scratch, "game/saves/World One/region/r.0.0.mca", std::string(100, 'r'));
  place(scratch, "game/saves/Old.disabled/level.dat", std::string(5, 'l'));
  place(scratch, "game/saves/.cache/x", "hidden");
  place(scratch, "game/saves/backup.zip", std::string(7, 'z'));
  place(scratch, "game/saves/notes.txt", "n");
  // Builds Deep/1/…/13: a file under 12 nested folders counts toward Deep's size, the 20000-byte
  // one under 13 does not.
  std::string deep = "game/saves/Deep";
  for (int level = 1; level <= 13; ++level) {
    deep.append("/").append(std::to_string(level));
    if (level == 12) place(scratch, deep + "/counted", std::string(1000, 'c'));
  }
  place(scratch, deep + "/too-deep", std::string(20000, 'd'));
  place(scratch, "outside/World/level.dat", std::string(50, 'o'));
  scratch.link("game/saves/Linked", scratch / "outside/World");
  // Folder times are set last, since placing files inside them changes them.
  for (std::string world : {"World One", "Old.disabled", "Deep"}) {
    const timespec times[2] = {{kTime, 0}, {kTime, 0}};
    ::utimensat(AT_FDCWD, (scratch / "game/saves" / world).c_str(), times, 0);
  }

  // World One is 10+100 = 110 bytes and Old is off. backup.zip is listed as an archive, while
  // .cache, notes.txt and the linked world are left out.
  EXPECT_EQ(listed(scratch, " Worlds "), (Json{row("backup.zip", "backup", true, 7), row("Deep", "Deep", true, 1000),
                                               row("Old.disabled", "Old", false, 5),
                                               row("World One", "World One", true, 110)}));
}

TEST(ListMods, InstalledAndLooseModpacks) {
  ScratchGame scratch;
  ASSERT_TRUE(write_installed_modpacks(
      scratch.game(),
      std::vector{record("pack-a", "Pack 1.2", "1.2", {"config/a.toml", "mods/Sodium-Fabric.jar"}),
                  record("b", "Pack", "1.2", {"mods/x-fabric.jar"}, "forge"),
                  record("c", "Solo", "7", {"mods/a.jar", "mods/NeoForged-x.jar", "mods/fabric-api.jar"}),
                  record("d", "twin", "w", {"mods/plain.jar"}),
                  record("Cool-Pack_Plus", "Other name", "1", {})}));
  // A loose pack whose index comes from the fixture; its loader is read from that index.
  std::vector<testing::RawZipEntry> pack = {testing::zip_entry("overrides/options.txt", "o"),
                                            testing::zip_entry("modrinth.index.json",
                                                               fixture("modrinth/128mbpack/modrinth.index.json"))};
  place(scratch, "game/modpacks/My_Great-Pack.mrpack", testing::build_zip(pack));
  place(scratch, "game/modpacks/Cool-Pack_Plus.mrpack", "hidden by the record's id");
  place(scratch, "game/modpacks/Other name.mrpack.disabled", "hidden by the record's name");
  place(scratch, "game/modpacks/Broken.mrpack.disabled", "not a zip");
  place(scratch, "game/modpacks/Twin.mrpack", "no index");
  place(scratch, "game/modpacks/notes.txt", "n");
  scratch.hold("game/modpacks/folder.mrpack");
  auto oversized = testing::zip_entry("modrinth.index.json", R"({"dependencies": {"forge": "1"}})");
  // Claims just over 16 MiB for the index, so it is not read and Bomb gets no loader.
  oversized.uncompressed_size = (16u << 20) + 1;
  place(scratch, "game/modpacks/Bomb.mrpack", testing::build_zip({oversized}));
  auto size = [&](std::string_view name) {
    return static_cast<std::uint64_t>(fs::file_size(scratch / "game/modpacks" / name));
  };

  // Installed rows are named <id>.modpack with "name (version)", except pack-a, whose name already
  // ends in its version. b's recorded forge overrides its fabric-named file. The loose
  // My_Great-Pack shows "My Great Pack", and loose files matching a record's id or name are
  // hidden.
  EXPECT_EQ(listed(scratch, "modpack"),
            (Json{row("Bomb.mrpack", "Bomb", true, size("Bomb.mrpack")),
                  row("Broken.mrpack.disabled", "Broken", false, size("Broken.mrpack.disabled")),
                  row("My_Great-Pack.mrpack", "My Great Pack", true, size("My_Great-Pack.mrpack"), "fabric"),
                  row("Cool-Pack_Plus.modpack", "Other name (1)", true, 4242, std::nullopt, 1600000000),
                  row("b.modpack", "Pack (1.2)", true, 4242, "forge", 1600000000),
                  row("pack-a.modpack", "Pack 1.2", true, 4242, "fabric", 1600000000),
                  row("c.modpack", "Solo (7)", true, 4242, "neoforge", 1600000000),
                  // Installed rows come first among equal names.
                  row("d.modpack", "twin", true, 4242, std::nullopt, 1600000000),
                  row("Twin.mrpack", "Twin", true, size("Twin.mrpack"))}));
}

TEST(ListMods, SortsByUnicodeLowerCaseInByteOrder) {
  ScratchGame scratch;
  for (std::string name : {"zeta.jar", "Émile.jar", "alpha.jar", "Zebra.jar", "ärger.jar"})
    place(scratch, "game/mods/" + name, "");
  Json names = Json::array();
  for (const auto& item : listed(scratch, "mods")) names.push_back(item["name"]);
  // Compared as lowercase UTF-8 bytes: "zebra" before "zeta", and "ärger" (C3 A4) before "émile"
  // (C3 A9), both after ASCII.
  EXPECT_EQ(names, (Json{"alpha", "Zebra", "zeta", "ärger", "Émile"}));
}

TEST(DetectModLoader, ArchivesAreOnlyOpenedWithinTheirCapsAndTime) {
  ScratchGame scratch;
  scratch.write("mods/mymod.jar", zip_of({"fabric.mod.json"}));
  testing::ZipLayout claims;
  // A ZIP64 end record claiming 200000 entries, which the detector must refuse to open.
  claims.claimed_entry_count = 200000;
  claims.zip64_end = true;
  scratch.write("mods/crowded.jar", testing::build_zip({testing::zip_entry("fabric.mod.json", "{}")}, claims));
  HeldDir mods = scratch.hold("mods");
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(detect_mod_loader(mods, "mymod.jar", now + std::chrono::seconds(5)), "fabric");
  // The claimed entry count alone blocks detection, though fabric.mod.json is present.
  EXPECT_EQ(detect_mod_loader(mods, "crowded.jar", now + std::chrono::seconds(5)), std::nullopt);
  // Once the listing's time is spent, names still tell, archives no longer do.
  EXPECT_EQ(detect_mod_loader(mods, "mymod.jar", now), std::nullopt);
  EXPECT_EQ(detect_mod_loader(mods, "my-QUILT-mod.jar", now), "fabric");
  EXPECT_EQ(detect_mod_loader(mods, "Neo-Forge-x.jar", now), "neoforge");
}

}  // namespace
}  // namespace qv
