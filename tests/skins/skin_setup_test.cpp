/*
 * Tests the whole skin set-up around a launch against a scratch game directory. It covers the
 * resource pack route used when no loader jar is present, the loader route that writes LocalSkin
 * files and edits the loader's config, and the removal that undoes either one. The fixture stores
 * two PNG skins in the launcher's data. Its helpers turn each result into an empty string or the
 * error text. Several tests snapshot a directory before refused or skipped calls to show nothing
 * there changed, and check that files and links the launcher did not create are left alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "png_fixture.h"
#include "skin_fixture.h"
#include "storage/skin_setup/launch_skin.h"
#include "storage/skin_setup/skin_removal.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::snapshot;
using test::write_bytes;

// Two account identifiers, each with its skin file stored by SetUp.
const std::string kAlice = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kBob = "bbbbbbbb-0000-4000-8000-000000000002";
// Paths inside the game directory. kPack, kTextures and kLocal end in a slash so file names append
// directly, and tests strip that slash to name the folder itself.
const std::string kPack = "resourcepacks/QuorvaneSkin/";
const std::string kTextures = kPack + "assets/minecraft/textures/entity/";
const std::string kLocal = "CustomSkinLoader/LocalSkin/skins/";
const std::string kConfig = "CustomSkinLoader/CustomSkinLoader.json";
// The nine default skin names the pack replaces under player/wide or player/slim.
const std::vector<std::string> kDefaultSkins = {"alex", "ari",   "efe",   "kai", "makena",
                                                "noor", "steve", "sunny", "zuri"};

// Builds a launch record for an offline account; the model text is passed on unchanged, so a test
// can pass Alex.
Json offline(const std::string& uuid, const std::string& name, const std::string& model = "classic") {
  return Json{{"uuid", uuid}, {"username", name}, {"type", "offline"}, {"skin_model", model}};
}

class SkinSetup : public ::testing::Test {
 protected:
  test::SkinScratch scratch;
  // Two PNGs of different sizes, so a written file shows which account's skin it holds.
  const std::string alice_skin = test::encode_png(64, 64, 1);
  const std::string bob_skin = test::encode_png(64, 32, 2);

  void SetUp() override {
    write_bytes(scratch.skin_file(kAlice), alice_skin);
    write_bytes(scratch.skin_file(kBob), bob_skin);
  }
  std::string game(const std::string& relative) const { return read_text(scratch.game_file(relative)); }
  // Uses symlink_status, so a link counts as present even when its target is missing or is a
  // folder.
  bool has(const std::string& relative) const { return fs::exists(fs::symlink_status(scratch.game_file(relative))); }
  void put(const std::string& relative, const std::string& bytes) const {
    write_bytes(scratch.game_file(relative), bytes);
  }
  void add_skin_loader_mod() const { put("mods/customskinloader_fabric.JAR", "jar"); }

  // Runs the full launch step with a record; on failure the displayed error carries the Launch
  // error prefix the tests compare against.
  std::string launch(const Json& record, const std::string& version = "1.20.1") {
    auto done = set_up_skin_for_launch(scratch.game(), record, version, scratch.data_dir());
    return done ? "" : done.error().display();
  }
  // Applies a skin directly, without a launch record; the default version 1.20.1 yields
  // pack_format 15 in the tests.
  std::string apply(const std::string& uuid, const std::string& name, const std::string& model = "classic",
                    const std::string& version = "1.20.1") {
    auto done = apply_custom_skin(scratch.game(), uuid, name, model, version, scratch.data_dir());
    return done ? "" : done.error();
  }
  // Removal here always uses version 1.20.1.
  std::string remove(const std::string& uuid, const std::string& name) {
    auto done = remove_custom_skin(scratch.game(), "1.20.1", uuid, name);
    return done ? "" : done.error();
  }
};

// The classic model writes the skin as pack.png, over every default skin in the wide folder and
// over the single steve.png, and adds a marker file. The entry goes first in options.txt, while
// CRLF endings and other lines are kept.
TEST_F(SkinSetup, ResourcePackRouteReplacesTheDefaultSkinsAndEnablesThePackFirst) {
  put("options.txt", "version:3465\r\nresourcePacks:[\"vanilla\",\"file/Faithful\"]\r\nlang:ru_ru\r\n");
  ASSERT_EQ(launch(offline(kAlice, "Alice")), "");

  EXPECT_EQ(game(kPack + "pack.mcmeta"),
            "{\n  \"pack\": {\n    \"description\": \"Quorvane Skin\",\n    \"pack_format\": 15\n  }\n}");
  EXPECT_EQ(game(kPack + "pack.png"), alice_skin);
  EXPECT_EQ(game(kPack + ".quorvane_owned"), "Quorvane skin pack");
  for (const auto& name : kDefaultSkins) {
    EXPECT_EQ(game(kTextures + "player/wide/" + name + ".png"), alice_skin) << name;
    EXPECT_FALSE(has(kTextures + "player/slim/" + name + ".png")) << name;
  }
  EXPECT_EQ(game(kTextures + "steve.png"), alice_skin);
  EXPECT_FALSE(has(kTextures + "alex.png"));
  EXPECT_EQ(game("options.txt"),
            "version:3465\r\nresourcePacks:[\"file/QuorvaneSkin\",\"vanilla\",\"file/Faithful\"]\r\nlang:ru_ru\r\n");

  // The same account switched to the slim model: only the slim variant stays.
  ASSERT_EQ(launch(offline(kAlice, "Alice", "Alex")), "");
  // Switching the model removes the other variant's copies rather than keeping both, and a second
  // launch does not add the entry twice.
  for (const auto& name : kDefaultSkins) {
    EXPECT_FALSE(has(kTextures + "player/wide/" + name + ".png")) << name;
    EXPECT_EQ(game(kTextures + "player/slim/" + name + ".png"), alice_skin) << name;
  }
  EXPECT_EQ(game(kTextures + "alex.png"), alice_skin);
  EXPECT_FALSE(has(kTextures + "steve.png"));
  EXPECT_EQ(game("options.txt"),
            "version:3465\r\nresourcePacks:[\"file/QuorvaneSkin\",\"vanilla\",\"file/Faithful\"]\r\nlang:ru_ru\r\n");
}

// For 1.21.9, pack.mcmeta also carries min_format and max_format as 69 and 0, with its keys
// sorted. For 1.8.9 the entry loses its file/ prefix, and the old prefixed form is dropped.
TEST_F(SkinSetup, NewerPackFormatsCarryTheirRangeAndOldOnesTheBareEntry) {
  ASSERT_EQ(apply(kAlice, "Alice", "classic", "1.21.9"), "");
  EXPECT_EQ(game(kPack + "pack.mcmeta"),
            "{\n  \"pack\": {\n    \"description\": \"Quorvane Skin\",\n    \"max_format\": [\n      69,\n      0\n"
            "    ],\n    \"min_format\": [\n      69,\n      0\n    ],\n    \"pack_format\": 69\n  }\n}");
  EXPECT_EQ(game("options.txt"), "resourcePacks:[\"file/QuorvaneSkin\",\"vanilla\"]\n");

  ASSERT_EQ(apply(kAlice, "Alice", "classic", "1.8.9"), "");
  EXPECT_EQ(game("options.txt"), "resourcePacks:[\"QuorvaneSkin\",\"vanilla\"]\n");
}

// With the mod present, the skin is written under the name and under the identifier, each with a
// profile naming the name's PNG and the model. All four files are listed in the ownership
// manifest, and a created loader config gets a marker file.
TEST_F(SkinSetup, CustomSkinLoaderRouteWritesLocalSkinFilesAndListsTheLoader) {
  // An earlier launch without the mod left the skin pack behind.
  ASSERT_EQ(launch(offline(kAlice, "Alice")), "");
  add_skin_loader_mod();
  ASSERT_EQ(launch(offline(kAlice, "Alice", "slim")), "");

  const std::string profile = "{\n  \"model\": \"slim\",\n  \"skin\": \"Alice.png\"\n}";
  EXPECT_EQ(game(kLocal + "Alice.png"), alice_skin);
  EXPECT_EQ(game(kLocal + kAlice + ".png"), alice_skin);
  EXPECT_EQ(game(kLocal + "Alice.json"), profile);
  EXPECT_EQ(game(kLocal + kAlice + ".json"), profile);
  EXPECT_EQ(game(kLocal + ".quorvane_owned.json"),
            "[\n  \"Alice.png\",\n  \"" + kAlice + ".png\",\n  \"Alice.json\",\n  \"" + kAlice + ".json\"\n]");
  EXPECT_EQ(game(kConfig),
            "{\n  \"enable\": true,\n  \"loadlist\": [\n    {\n      \"directory\": \"LocalSkin\",\n"
            "      \"enable\": true,\n      \"name\": \"LocalSkin\",\n      \"type\": \"LocalSkin\"\n    }\n  ]\n}");
  EXPECT_EQ(game("CustomSkinLoader/.quorvane_config_created"), "Created by Quorvane");
  // The route-B material of the earlier launch is gone, its options entry too.
  EXPECT_FALSE(has("resourcepacks/QuorvaneSkin"));
  EXPECT_EQ(game("options.txt"), "resourcePacks:[\"vanilla\"]\n");
}

// A config without a LocalSkin loader gets one put first in loadlist, with other keys kept and
// written back sorted. The original bytes are copied to a .bak file, and since the config already
// existed no created marker appears.
TEST_F(SkinSetup, CustomSkinLoaderConfigIsEditedOnlyWhenItLacksTheLoaderAndKeepsTheOriginal) {
  add_skin_loader_mod();
  const std::string original = "{\"version\":\"14.6\",\"loadlist\":[{\"name\":\"Mojang\",\"type\":\"MojangAPI\"}]}";
  put(kConfig, original);
  ASSERT_EQ(apply(kAlice, "Alice"), "");
  EXPECT_EQ(
      game(kConfig),
      "{\n  \"loadlist\": [\n    {\n      \"directory\": \"LocalSkin\",\n      \"enable\": true,\n"
      "      \"name\": \"LocalSkin\",\n      \"type\": \"LocalSkin\"\n    },\n    {\n      \"name\": \"Mojang\",\n"
      "      \"type\": \"MojangAPI\"\n    }\n  ],\n  \"version\": \"14.6\"\n}");
  EXPECT_EQ(game(kConfig + ".quorvane.bak"), original);
  EXPECT_FALSE(has("CustomSkinLoader/.quorvane_config_created"));

  // A config that already lists the loader, anywhere, stays byte for byte; an existing backup is kept.
  const std::string listed = "{\"loadlist\":[{\"type\":\"MojangAPI\"},{\"type\":\"LocalSkin\"}]}";
  put(kConfig, listed);
  ASSERT_EQ(apply(kAlice, "Alice"), "");
  EXPECT_EQ(game(kConfig), listed);
  EXPECT_EQ(game(kConfig + ".quorvane.bak"), original);

  // A config lacking loadlist gets one holding only the LocalSkin entry, and its other keys stay.
  put(kConfig, "{\"enable\":true}");
  ASSERT_EQ(apply(kAlice, "Alice"), "");
  EXPECT_EQ(game(kConfig),
            "{\n  \"enable\": true,\n  \"loadlist\": [\n    {\n      \"directory\": \"LocalSkin\",\n"
            "      \"enable\": true,\n      \"name\": \"LocalSkin\",\n      \"type\": \"LocalSkin\"\n    }\n  ]\n}");

  // A config that is not an object, a loadlist that is not an array, or JSON that does not parse
  // is refused with these messages.
  put(kConfig, "[]");
  EXPECT_EQ(apply(kAlice, "Alice"), "CustomSkinLoader config must be a JSON object");
  put(kConfig, "{\"loadlist\":{}}");
  EXPECT_EQ(apply(kAlice, "Alice"), "CustomSkinLoader loadlist must be a JSON array");
  put(kConfig, "{\"loadlist\":");
  EXPECT_TRUE(apply(kAlice, "Alice").starts_with("Invalid CustomSkinLoader config: ")) << apply(kAlice, "Alice");
}

// A new account's launch removes the previous account's four LocalSkin files before writing its
// own.
TEST_F(SkinSetup, SecondLaunchWithAnotherAccountRemovesTheFirstAccountsMaterial) {
  add_skin_loader_mod();
  ASSERT_EQ(launch(offline(kAlice, "Alice")), "");
  ASSERT_EQ(launch(offline(kBob, "Bob")), "");
  for (const std::string& gone :
       {std::string("Alice.png"), std::string("Alice.json"), kAlice + ".png", kAlice + ".json"})
    EXPECT_FALSE(has(kLocal + gone)) << gone;
  EXPECT_EQ(game(kLocal + "Bob.png"), bob_skin);
  EXPECT_EQ(game(kLocal + kBob + ".png"), bob_skin);

  // A Microsoft account with a custom skin file of its own is launched without the set-up.
  write_bytes(scratch.skin_file("cccccccc-0000-4000-8000-000000000003"), alice_skin);
  // Disabling the jar switches the next launch to the pack route, and the loader files from the
  // earlier launch are left in place.
  put("mods/customskinloader_fabric.JAR.disabled", "jar");
  fs::remove(scratch.game_file("mods/customskinloader_fabric.JAR"));
  ASSERT_EQ(launch(offline(kAlice, "Alice")), "");  // route B now, LocalSkin material of Bob stays
  EXPECT_EQ(game(kLocal + "Bob.png"), bob_skin);
  EXPECT_TRUE(has(kPack + "pack.png"));
  const Json microsoft{{"uuid", "cccccccc-0000-4000-8000-000000000003"}, {"username", "Carol"}, {"type", "microsoft"}};
  // It still counts as an account with a custom skin, for the launch's log.
  EXPECT_EQ(set_up_skin_for_launch(scratch.game(), microsoft, "1.20.1", scratch.data_dir()), true);
  EXPECT_FALSE(has("resourcepacks/QuorvaneSkin"));
  EXPECT_TRUE(has("resourcepacks"));
  EXPECT_FALSE(has("CustomSkinLoader"));
  EXPECT_EQ(game("options.txt"), "resourcePacks:[\"vanilla\"]\n");
}

// Removal writes the backup's exact bytes over the current config and deletes the backup and the
// listed files. The player's own skin and cache files stay, and so do the folders holding them.
TEST_F(SkinSetup, RemovalPutsBackTheEditedConfigAndKeepsFoldersThatAreNotEmpty) {
  add_skin_loader_mod();
  const std::string original = "{\"loadlist\":[]}";
  put(kConfig, original);
  put("CustomSkinLoader/caches/profile.json", "{}");
  put(kLocal + "Someone.png", "the player's own");
  ASSERT_EQ(apply(kAlice, "Alice"), "");
  // Another loader added since does not matter: the backup's exact bytes return.
  put(kConfig, "{\"loadlist\":[{\"type\":\"LocalSkin\"},{\"type\":\"ElyByAPI\"}]}");
  ASSERT_EQ(remove(kAlice, "Alice"), "");
  EXPECT_EQ(game(kConfig), original);
  EXPECT_FALSE(has(kConfig + ".quorvane.bak"));
  EXPECT_EQ(game(kLocal + "Someone.png"), "the player's own");
  EXPECT_FALSE(has(kLocal + "Alice.png"));
  EXPECT_FALSE(has(kLocal + ".quorvane_owned.json"));
  EXPECT_TRUE(has("CustomSkinLoader/caches/profile.json"));

  // A created config goes with its marker even after the player edited it.
  fs::remove_all(scratch.game_file("CustomSkinLoader"));
  ASSERT_EQ(apply(kAlice, "Alice"), "");
  put(kConfig, "{\"edited\":true}");
  ASSERT_EQ(remove(kAlice, "Alice"), "");
  // With only launcher-created content left, the whole loader folder is removed.
  EXPECT_FALSE(has("CustomSkinLoader"));
}

// Files under the launcher's names are touched only with proof of ownership: the pack marker, the
// ownership manifest, or bytes identical to the skin. A refused apply leaves the snapshot
// unchanged.
TEST_F(SkinSetup, FilesOfTheLaunchersNamesWithoutItsProofAreNeverTouched) {
  add_skin_loader_mod();
  // A LocalSkin file of the player's with the launcher's name but other bytes.
  put(kLocal + "Alice.png", "the player's own Alice");
  auto before = snapshot(scratch.game_path());
  EXPECT_EQ(apply(kAlice, "Alice"), "Refusing to overwrite an unowned CustomSkinLoader file: Alice.png");
  EXPECT_EQ(snapshot(scratch.game_path()), before);
  // With the very same bytes it is taken over.
  put(kLocal + "Alice.png", alice_skin);
  EXPECT_EQ(apply(kAlice, "Alice"), "");

  // The player's own pack folder of the pack's name: neither written nor removed.
  fs::remove(scratch.game_file("mods/customskinloader_fabric.JAR"));
  const std::string pack = scratch.game_file("resourcepacks/QuorvaneSkin").string();
  put(kPack + "pack.mcmeta", "{\"pack\":{\"pack_format\":15,\"description\":\"My Quorvane Skin\"}}");
  before = snapshot(scratch.game_path());
  // The pack folder has no marker, so both the apply and the removal run by a non-offline launch
  // refuse it.
  EXPECT_EQ(apply(kAlice, "Alice"), "Refusing to overwrite unowned resource pack " + pack);
  EXPECT_EQ(launch(Json{{"uuid", kBob}, {"username", "Bob"}, {"type", "elyby"}}),
            "Launch error: Failed to remove custom skin: Refusing to remove unowned resource pack " + pack);
  EXPECT_EQ(snapshot(scratch.game_path()), before);
  fs::remove_all(scratch.game_file(kPack));

  // The player's own LocalSkin files under the account's names, with no list of the launcher's: they stay.
  fs::remove(scratch.game_file(kLocal + ".quorvane_owned.json"));
  put(kLocal + "Alice.json", "{\"skin\":\"mine.png\"}");
  put(kLocal + kAlice + ".png", "the player's own");
  // Without the manifest, removal succeeds but deletes none of these LocalSkin files.
  EXPECT_EQ(remove(kAlice, "Alice"), "");
  EXPECT_EQ(game(kLocal + "Alice.json"), "{\"skin\":\"mine.png\"}");
  EXPECT_EQ(game(kLocal + kAlice + ".png"), "the player's own");
  fs::remove_all(scratch.game_file("CustomSkinLoader"));

  // A backup beside a config from which the player took the loader out.
  put(kConfig, "{\"loadlist\":[]}");
  put(kConfig + ".quorvane.bak", "{}");
  // Here the config's loadlist lacks the LocalSkin entry; the restore is refused and both files
  // stay as they are.
  EXPECT_EQ(remove(kAlice, "Alice"),
            "Refusing to restore CustomSkinLoader backup because the current config is not launcher-managed");
  EXPECT_EQ(game(kConfig), "{\"loadlist\":[]}");
  EXPECT_EQ(game(kConfig + ".quorvane.bak"), "{}");
  fs::remove(scratch.game_file(kConfig + ".quorvane.bak"));
  // A created marker whose text differs from the launcher's own is rejected instead of being taken
  // as proof, and the config stays.
  put("CustomSkinLoader/.quorvane_config_created", "Created by someone else");
  EXPECT_EQ(remove(kAlice, "Alice"), "Invalid CustomSkinLoader ownership marker");
  EXPECT_EQ(game(kConfig), "{\"loadlist\":[]}");
}

// Folders and "options.txt" that players share between game directories through
// a link: the removal reads and writes nothing through them, and the launch goes
// on; a set-up that would write there refuses them.
TEST_F(SkinSetup, LinkedFoldersAndOptionsAreLeftAloneByTheRemoval) {
  // A shared set that holds the launcher's material of another game directory.
  const fs::path shared = scratch.root() / "shared";
  write_bytes(shared / "resourcepacks/Faithful.zip", "zip");
  write_bytes(shared / "resourcepacks/QuorvaneSkin/.quorvane_owned", "Quorvane skin pack");
  write_bytes(shared / "options.txt", "resourcePacks:[\"file/QuorvaneSkin\",\"vanilla\"]\n");
  write_bytes(shared / "CustomSkinLoader/CustomSkinLoader.json", "{\"loadlist\":[{\"type\":\"LocalSkin\"}]}");
  write_bytes(shared / "CustomSkinLoader/CustomSkinLoader.json.quorvane.bak", "{}");
  write_bytes(shared / "CustomSkinLoader/LocalSkin/skins/.quorvane_owned.json", "[\"Alice.png\"]");
  write_bytes(shared / "CustomSkinLoader/LocalSkin/skins/Alice.png", alice_skin);
  write_bytes(shared / "packs/QuorvaneSkin/.quorvane_owned", "Quorvane skin pack");
  for (const char* name : {"resourcepacks", "options.txt", "CustomSkinLoader"})
    fs::create_symlink(shared / name, scratch.game_file(name));
  const auto before = snapshot(shared);
  const Json microsoft{{"uuid", kBob}, {"username", "Bob"}, {"type", "microsoft"}};

  // A non-offline launch only removes, and the removal skips the linked folders and options.txt,
  // so it succeeds.
  EXPECT_EQ(launch(microsoft), "");
  // Applying must write into resourcepacks, so the linked folder is refused; with the mod present,
  // the linked loader folder is refused instead.
  EXPECT_EQ(launch(offline(kAlice, "Alice")),
            "Launch error: Failed to apply custom skin: " + scratch.game_file("resourcepacks").string() +
                " is not a regular directory");
  add_skin_loader_mod();
  EXPECT_EQ(launch(offline(kAlice, "Alice")),
            "Launch error: Failed to apply custom skin: " + scratch.game_file("CustomSkinLoader").string() +
                " is not a regular directory");
  EXPECT_EQ(snapshot(shared), before);
  for (const char* name : {"resourcepacks", "options.txt", "CustomSkinLoader"})
    EXPECT_TRUE(fs::is_symlink(scratch.game_file(name))) << name;

  // Links further down: the pack folder, the LocalSkin folder and its skins folder.
  for (const char* name : {"resourcepacks", "options.txt", "CustomSkinLoader"}) fs::remove(scratch.game_file(name));
  // A real options.txt here, so removal still drops the entry while the pack folder is a link.
  put("options.txt", "resourcePacks:[\"file/QuorvaneSkin\",\"vanilla\"]\r\n");
  fs::create_directories(scratch.game_file("resourcepacks"));
  fs::create_symlink(shared / "packs/QuorvaneSkin", scratch.game_file(kPack.substr(0, kPack.size() - 1)));
  fs::create_directories(scratch.game_file("CustomSkinLoader"));
  fs::create_symlink(shared / "CustomSkinLoader/LocalSkin", scratch.game_file("CustomSkinLoader/LocalSkin"));
  // Removal succeeds first with a linked pack folder and a linked LocalSkin folder, then with a
  // linked skins folder; no link is followed or removed.
  EXPECT_EQ(remove(kBob, "Bob"), "");
  fs::remove(scratch.game_file("CustomSkinLoader/LocalSkin"));
  fs::create_directories(scratch.game_file("CustomSkinLoader/LocalSkin"));
  fs::create_symlink(shared / "CustomSkinLoader/LocalSkin/skins",
                     scratch.game_file(kLocal.substr(0, kLocal.size() - 1)));
  EXPECT_EQ(remove(kBob, "Bob"), "");
  EXPECT_EQ(snapshot(shared), before);
  EXPECT_EQ(game("options.txt"), "resourcePacks:[\"vanilla\"]\r\n");
  EXPECT_TRUE(fs::is_symlink(scratch.game_file(kPack.substr(0, kPack.size() - 1))));
  EXPECT_TRUE(fs::is_symlink(scratch.game_file(kLocal.substr(0, kLocal.size() - 1))));
}

// A flagged offline record whose skin file is missing returns true and writes nothing. Then a
// 17-character name, a version with a path part and a bad identifier each fail before any write.
TEST_F(SkinSetup, LaunchChecksComeFirstAndAMissingSkinChangesNothing) {
  // Offline with the record's flag but no file: nothing happens.
  fs::remove(scratch.skin_file(kAlice));
  Json flagged = offline(kAlice, "Alice");
  flagged["has_custom_skin"] = true;
  const auto before = snapshot(scratch.game_path());
  EXPECT_EQ(set_up_skin_for_launch(scratch.game(), flagged, "1.20.1", scratch.data_dir()), true);
  EXPECT_EQ(snapshot(scratch.game_path()), before);

  EXPECT_EQ(launch(offline(kBob, "Bob_with_17_chars")),
            "Launch error: Failed to apply custom skin: Invalid Minecraft username");
  EXPECT_EQ(launch(offline(kBob, "Bob"), "../1.20"),
            "Launch error: Failed to apply custom skin: Version ID contains invalid path characters");
  // Removal checks the identifier with the same rule and error text as the account rules.
  EXPECT_EQ(remove("not-a-uuid", "Bob"), "Недопустимый идентификатор аккаунта");
  EXPECT_EQ(snapshot(scratch.game_path()), before);

  // The braced form passes the identifier rule but names no LocalSkin file.
  const std::string braced = "{" + kBob + "}";
  write_bytes(scratch.skin_file(braced), bob_skin);
  add_skin_loader_mod();
  // The braced identifier fails the manifest entry rule, so the loader route refuses before
  // writing; the pack route uses no such name and succeeds.
  EXPECT_EQ(apply(braced, "Bob"), "Invalid CustomSkinLoader ownership entry");
  EXPECT_FALSE(has(kLocal + "Bob.png"));
  fs::remove(scratch.game_file("mods/customskinloader_fabric.JAR"));
  EXPECT_EQ(apply(braced, "Bob"), "");
  EXPECT_EQ(game(kPack + "pack.png"), bob_skin);

  // The stored bytes are checked as a PNG when the skin is applied, and text fails with the image
  // error.
  write_bytes(scratch.skin_file(kBob), "not a png at all, but long enough to pass the size rule.");
  EXPECT_EQ(apply(kBob, "Bob"), "Выбранный файл не является валидным изображением PNG");
}

}  // namespace
}  // namespace qv
