/*
 * Runs the invoke binary on hand-built game directories to check listing, toggling and deleting of
 * each content type, and a modpack deletion killed part way. The fixture's `run` turns each
 * command into a script step followed by a wait, so commands run in order and answer i belongs to
 * command i. Modpack ownership is set up by writing the registry directly with
 * `write_installed_modpacks`, without any download.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "launcher_child.h"
#include "owned_files.h"
#include "mods/modpacks/modpack_registry.h"
#include "net/body_parts.h"
#include "qv_invoke_run.h"
#include "scratch_game.h"
#include "zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ok;
using test::refused;
using testing::ScratchGame;
using Files = std::map<std::string, std::string>;

class ContentE2E : public ::testing::Test {
 protected:
  ScratchGame scratch;
  const std::string game = (scratch / "game").string();

  // Runs the commands one after another in one qv-invoke script.
  test::InvokeRun run(const std::vector<std::pair<std::string, Json>>& commands) const {
    std::vector<Json> steps;
    // Waiting after each command keeps commands from overlapping and keeps answers aligned with
    // commands.
    for (const auto& [name, args] : commands) steps.insert(steps.end(), {test::command(name, args), test::wait_answers()});
    const std::string env = "HOME=" + test::shell_quote((scratch / "home").string()) +
                            " XDG_DATA_HOME=" + test::shell_quote((scratch / "data").string());
    return test::run_qv_script(QV_INVOKE_PATH, scratch / "steps.jsonl", steps, {"--timeout", "60"}, env);
  }
  Json args(Json extra) const {
    // Overwrites any gameDir already present, so every command targets the scratch game.
    extra["gameDir"] = game;
    return extra;
  }
  Json names(const Json& rows) const {
    Json found = Json::array();
    // Gives just the filename column of a list answer, in order.
    for (const auto& row : rows) found.push_back(row["filename"]);
    return found;
  }
};

TEST_F(ContentE2E, EachTypeIsListedSwitchedAndDeleted) {
  // x.jar is a zip holding fabric.mod.json and is expected to list with loader "fabric". y is
  // plain bytes with a ".disabled" suffix and lists without a loader.
  scratch.write("game/mods/x.jar", testing::build_zip({testing::zip_entry("fabric.mod.json", "{}")}));
  scratch.write("game/mods/y.jar.disabled", "y");
  scratch.write("game/mods/owned.jar", "owned");
  scratch.write("game/shaderpacks/s.zip", "s");
  scratch.write("game/resourcepacks/r.zip", "r");
  scratch.write("game/saves/World/level.dat", "w");
  scratch.write("game/servers/paper-1.20.1/plugins/p.jar", "p");
  scratch.write("game/modpacks/loose.mrpack", "l");
  ModpackRecord pack;
  pack.id = "pack";
  pack.name = "Pack";
  pack.version = "1.0";
  pack.files = {"mods/owned.jar"};
  // Registers a pack owning mods/owned.jar with that file's SHA-512. The mods list is expected to
  // omit owned.jar, and the modpacks list shows the pack as "pack.modpack".
  pack.file_hashes = {{"mods/owned.jar", net::digest_hex(net::DigestKind::Sha512, "owned")}};
  pack.loader = "fabric";
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), std::vector{pack}));

  const Json server = "paper-1.20.1";
  const std::vector<std::pair<std::string, Json>> items = {
      {"mods", "x.jar"},      {"shaders", "s.zip"},   {"resourcepacks", "r.zip"},
      {"maps", "World"},      {"plugins", "p.jar"},   {"modpacks", "loose.mrpack"},
      {"modpacks", "pack.modpack"}};
  std::vector<std::pair<std::string, Json>> commands;
  auto content = [&](const std::string& type, Json extra = Json::object()) {
    extra["contentType"] = type;
    // Plugins are only reachable with a subfolder naming the server directory.
    if (type == "plugins") extra["subfolder"] = server;
    return args(std::move(extra));
  };
  commands.emplace_back("list_mods", content("mods"));
  commands.emplace_back("list_mods", content("modpacks"));
  for (const auto& [type, name] : items) commands.emplace_back("toggle_mod", content(type, {{"filename", name}}));
  // Enables every type at once, and the expected count of 8 is spelled out in the comment at its
  // check.
  commands.emplace_back("toggle_all_mods", args({{"contentType", "all"}, {"enable", true}}));
  commands.emplace_back("toggle_all_mods", content("plugins", {{"enable", true}}));
  // An explicit null subfolder for plugins is expected to be refused.
  commands.emplace_back("toggle_mod",
                        args({{"contentType", "plugins"}, {"filename", "p.jar"}, {"subfolder", nullptr}}));
  // Leaving out `enable` is expected to fail argument checking.
  commands.emplace_back("toggle_all_mods", args({{"contentType", "mods"}}));
  for (const auto& [type, name] : items) commands.emplace_back("delete_mod", content(type, {{"filename", name}}));
  for (std::string type : {"mods", "shaders", "resourcepacks", "maps", "plugins", "modpacks"})
    commands.emplace_back("list_mods", content(type));

  const test::InvokeRun result = run(commands);
  // Status 1 comes from the two refused commands, yet every command still answers.
  EXPECT_EQ(result.status, 1);
  const std::vector<Json> answers = result.answers();
  ASSERT_EQ(answers.size(), commands.size());

  const Json mods = answers[0]["value"];
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0]["filename"], "x.jar");
  EXPECT_EQ(mods[0]["loader"], "fabric");
  EXPECT_EQ(mods[1]["filename"], "y.jar.disabled");
  EXPECT_FALSE(mods[1]["enabled"]);
  EXPECT_FALSE(mods[1].contains("loader"));
  EXPECT_EQ(names(answers[1]["value"]), (Json{"loose.mrpack", "pack.modpack"}));
  EXPECT_EQ(answers[1]["value"][1]["name"], "Pack (1.0)");

  std::size_t at = 2;
  // Each toggle disables its item and answers false.
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(answers[at++], ok("toggle_mod", false)) << i;
  // x, y and the pack's owned.jar in "mods", s, r, World, loose and the pack's record.
  EXPECT_EQ(answers[at++], ok("toggle_all_mods", 8));
  EXPECT_EQ(answers[at++], ok("toggle_all_mods", 1));
  EXPECT_EQ(answers[at++], refused("toggle_mod", "Choose a server before managing plugins"));
  EXPECT_EQ(answers[at++], refused("toggle_all_mods", "invalid args `enable` for command `toggle_all_mods`: "
                                                       "command toggle_all_mods missing required key enable"));
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(answers[at++], ok("delete_mod")) << i;
  const Json left = answers[at++];
  ASSERT_EQ(left["value"].size(), 1u) << left;
  // toggle_all renamed y.jar.disabled to y.jar, and y is the only item never deleted.
  EXPECT_EQ(left["value"][0]["filename"], "y.jar");
  EXPECT_EQ(left["value"][0]["enabled"], true);
  for (; at < answers.size(); ++at) EXPECT_EQ(answers[at], ok("list_mods", Json::array())) << at;

  EXPECT_EQ(scratch.files("game/mods"), (Files{{"y.jar", "y"}}));
  EXPECT_EQ(scratch.read("game/installed_modpacks.json"), "[]");
  EXPECT_TRUE(scratch.files("game/saves").empty());
  EXPECT_TRUE(scratch.files("game/servers").empty());
}

TEST_F(ContentE2E, AModpackDeleteKilledMidWayIsWholeAgainAtTheNextCommand) {
  // An installed pack owning many files, and the player's own file beside them.
  std::vector<std::pair<std::string, std::string>> owned;
  // 1,500 owned files give the deletion enough work to be killed mid-way.
  for (int i = 0; i < 1500; ++i)
    owned.emplace_back("config/pack/f" + std::to_string(i) + ".txt", "pack file " + std::to_string(i));
  const ModpackRecord pack = testing::place_owned_files(scratch, "pack", owned);
  scratch.write("game/config/pack/own.txt", "the player's");
  // The player's file and .keep are expected to survive a finished deletion.
  scratch.write("game/modpacks/.keep", "");
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), std::vector{pack}));
  const auto before = scratch.snapshot("game");
  const Json deletion = args({{"filename", "pack.modpack"}, {"contentType", "modpacks"}});
  const std::string env = "HOME=" + test::shell_quote((scratch / "home").string()) +
                          " XDG_DATA_HOME=" + test::shell_quote((scratch / "data").string());

  // Waits up to 60 s for a ".taviskdelete" name from the child's pid, then kills the child.
  testing::EntryWatch staged(scratch / "game/config/pack");
  testing::LauncherChild killed(QV_INVOKE_PATH, {"delete_mod", deletion.dump()}, env);
  ASSERT_TRUE(staged.await([](std::string_view name) { return name.ends_with(".taviskdelete"); }, killed.pid(),
                           std::chrono::seconds(60)));
  EXPECT_TRUE(killed.kill()) << "the deletion had ended before the kill";

  // The next command finds the pack whole, or wholly gone.
  const test::InvokeRun listed = run({{"list_mods", args({{"contentType", "modpacks"}})}});
  ASSERT_EQ(listed.status, 0);
  const auto after = Files{{"config/pack/own.txt", "the player's"}, {"modpacks/.keep", ""}};
  const bool undone = scratch.snapshot("game") == before;
  // A finished deletion leaves only the player's two files and an empty registry.
  const bool finished = scratch.game_files() == after && scratch.read("game/installed_modpacks.json") == "[]";
  EXPECT_TRUE(undone || finished) << "a mix after the kill";
  if (undone) {
    // If the deletion was undone, the pack must still be listed.
    EXPECT_EQ(names(listed.answers()[0]["value"]), Json{"pack.modpack"});
  }

  // A second deletion must finish from either state.
  ASSERT_EQ(run({{"delete_mod", deletion}}).status, 0);
  EXPECT_EQ(scratch.game_files(), after);
  EXPECT_EQ(scratch.read("game/installed_modpacks.json"), "[]");
}

}  // namespace
}  // namespace qv
