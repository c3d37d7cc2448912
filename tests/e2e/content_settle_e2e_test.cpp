/*
 * Runs the launcher binary as separate processes on a scratch game folder that holds the player's
 * own jar. A pack install or deletion is interrupted as soon as its first move shows up in "mods".
 * A fake game is then launched, and the test checks that the game saw either the whole state
 * before the change or the whole state after it, and that the change journal is gone.
 * start_until_in_mods starts and watches the interrupted launcher, play runs the launch script,
 * and mods_seen pulls the game's report from its log events. Two more cases cover a launcher that
 * is paused rather than killed, and a state folder that is a file or a link.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "fake_game.h"
#include "launcher_child.h"
#include "mods/modpacks/modpack_registry.h"
#include "owned_files.h"
#include "pack_fixture.h"
#include "qv_invoke_run.h"
#include "scratch_game.h"
#include "test_internet.h"

namespace qv {
namespace {

using test::command;
using test::InvokeRun;
using test::wait_answers;
using testing::ScratchGame;

// The count is large so that moving the jars takes long enough for the kill to land mid-change;
// both kill tests expect kill() to report that the process was still running.
constexpr int kPackJars = 1500;
// Saved at the head of every script by run() and referred to by uuid alone in launch().
const Json kAccount = {{"uuid", "5627dd98e6be3c21b8a8e92344183641"}, {"username", "Steve"}, {"type", "offline"}};

// Takes the names by value, sorts them and joins them with single spaces, so {"p1.jar", "own.jar"}
// becomes "own.jar p1.jar". Comparisons with the game's report depend on this sorted order, which
// also puts "p10.jar" before "p2.jar".
std::string joined(std::vector<std::string> names) {
  std::ranges::sort(names);
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Launches with per-version mod sets off, each launcher started on a game
// directory that a killed or stopped launcher left mid-change; the fake game
// reports the names it finds in "mods".
class ContentSettleE2E : public ::testing::Test {
 protected:
  test::TestInternet internet;
  ScratchGame scratch;
  // Kept as a string because it goes straight into the JSON command arguments.
  const std::string game = (scratch / "game").string();
  // The pack's jars in "mods", and what the game may find there: before the change or after it.
  std::vector<std::pair<std::string, std::string>> pack_jars;
  // What the game should find if the pack change was rolled back: only the player's jar.
  std::string without_pack = "own.jar";
  // The full sorted list, own.jar plus all kPackJars pack jars, which the game should find if the
  // change was completed.
  std::string with_pack;

  // Every test starts from the same state: a fake version installed and a player-owned jar in
  // "mods" that no pack operation may touch.
  ContentSettleE2E() {
    testing::install_fake_version(scratch / "game", testing::FakeVersion{});
    scratch.write("game/mods/own.jar", "the player's");
    scratch.hold("game/modpacks");
    std::vector<std::string> names{"own.jar"};
    // Paths are relative to the game folder and carry the "mods/" prefix, while the names keep
    // only the file name: i = 3 gives ("mods/p3.jar", "pack jar 3") and the name "p3.jar".
    for (int i = 0; i < kPackJars; ++i) {
      pack_jars.emplace_back(fmt::format("mods/p{}.jar", i), fmt::format("pack jar {}", i));
      names.push_back(fmt::format("p{}.jar", i));
    }
    with_pack = joined(names);
  }

  std::string environment() const { return test::home_environment(scratch / "home"); }
  // In-memory credentials keep the saved account out of the scratch home; the 300 timeout is
  // passed through to the launcher as given.
  std::vector<std::string> options() const {
    auto options = test::test_internet_options(internet);
    options.insert(options.end(), {"--credentials", "memory", "--timeout", "300"});
    return options;
  }
  // Putting save_account and a wait first means the account exists before any launch, so every
  // answer list begins with save_account's answer.
  InvokeRun run(std::vector<Json> steps) const {
    steps.insert(steps.begin(), {command("save_account", {{"account", kAccount}}), wait_answers()});
    return test::run_qv_script(QV_INVOKE_PATH, scratch / "steps.jsonl", steps, options(), environment());
  }
  // isolateMods false makes the game read the shared "mods" folder, which is where the interrupted
  // changes happen.
  Json launch() const {
    return command("launch_game", {{"versionId", "fake-1.0"},
                                   {"gameDir", game},
                                   {"account", {{"uuid", kAccount["uuid"]}}},
                                   {"ramMb", 1024},
                                   {"extraJvmArgs", ""},
                                   {"isolateMods", false}});
  }
  Json delete_pack() const {
    return command("delete_mod", {{"gameDir", game}, {"filename", "pack.modpack"}, {"contentType", "modpacks"}});
  }
  // Places the pack's files as owned files and writes the registry entry, so delete_pack has a
  // recorded pack to remove.
  void install_pack_record() const {
    ASSERT_TRUE(
        write_installed_modpacks(scratch.game(), std::vector{testing::place_owned_files(scratch, "pack", pack_jars)}));
  }

  // Starts `step` in a launcher of its own, to be stopped or killed once a
  // name that satisfies `moved` appears in "mods".
  std::unique_ptr<testing::LauncherChild> start_until_in_mods(const Json& step,
                                                              const std::function<bool(std::string_view)>& moved) {
    // The watch is set up before the child is spawned, so a name that appears as soon as the child
    // starts is still seen.
    testing::EntryWatch watch(scratch / "game/mods");
    auto args = options();
    // The single command and its JSON arguments are passed on the command line, not through a
    // script file.
    args.insert(args.end(), {step["cmd"].get<std::string>(), step["args"].dump()});
    auto child = std::make_unique<testing::LauncherChild>(QV_INVOKE_PATH, args, environment());
    // EXPECT rather than ASSERT, so the child is still returned and the caller can stop or kill it
    // even if the wait timed out.
    EXPECT_TRUE(watch.await(moved, child->pid(), std::chrono::seconds(120))) << "the change never reached mods";
    return child;
  }

  // The fake game's own report of the names in "mods", once it has ended.
  static std::string mods_seen(const InvokeRun& run) {
    // Takes the first game-log line that starts with "mods: " and drops that 6-character prefix.
    // "(no report)" never matches an expected list, so a game that never reported fails the
    // comparison.
    for (const Json& payload : run.events("game-log")) {
      const std::string line = payload.at("text");
      if (line.starts_with("mods: ")) return line.substr(6);
    }
    return "(no report)";
  }
  InvokeRun play() const {
    // Waits for one game-exit event for up to 120 seconds, so mods_seen reads a finished log.
    return run({launch(), wait_answers(), {{"wait", "game-exit"}, {"count", 1}, {"timeout", 120}}});
  }
  // A remaining journal means some change was left unsettled on disk.
  bool journal_left() const { return std::filesystem::exists(scratch / "game/.quorvane/content-journal.json"); }
};

TEST_F(ContentSettleE2E, APackInstallKilledMidWayIsSettledBeforeTheGameStarts) {
  std::vector<std::pair<std::string, std::string>> overrides;
  // Each pack jar goes into the archive under "overrides/", for example "overrides/mods/p0.jar".
  for (const auto& [path, content] : pack_jars) overrides.emplace_back("overrides/" + path, content);
  const std::string url = "https://cdn.modrinth.com/data/pack/versions/1/pack.mrpack";
  internet.route(url, test::Route::text(testing::build_mrpack(testing::pack_index(Json::array()), overrides)));
  {
    // Matches pack jars only; "own.jar" starts with "o" and so never triggers the kill.
    auto install = start_until_in_mods(
        command("download_mod_file",
                {{"gameDir", game}, {"url", url}, {"filename", "pack.mrpack"}, {"contentType", "modpack"}}),
        [](std::string_view name) { return name.starts_with("p") && name.ends_with(".jar"); });
    EXPECT_TRUE(install->kill()) << "the install had ended before the kill";
  }

  const InvokeRun played = play();
  ASSERT_EQ(played.status, 0) << played.lines.back();
  const std::string seen = mods_seen(played);
  // Cut to 200 characters because a full list of 1500 names would swamp the failure message.
  EXPECT_TRUE(seen == without_pack || seen == with_pack) << "the game met a mix: " << seen.substr(0, 200);
  auto registry = read_installed_modpacks(scratch.game());
  ASSERT_TRUE(registry) << registry.error();
  // The registry must agree with what the game found: one pack when the install was completed,
  // none when it was rolled back.
  EXPECT_EQ(registry->size(), seen == with_pack ? 1u : 0u);
  EXPECT_FALSE(journal_left());
}

TEST_F(ContentSettleE2E, APackDeleteKilledMidWayIsSettledBeforeTheGameStarts) {
  install_pack_record();
  {
    auto deletion =
        start_until_in_mods(delete_pack(), [](std::string_view name) { return name.ends_with(".taviskdelete"); });
    EXPECT_TRUE(deletion->kill()) << "the deletion had ended before the kill";
  }

  const InvokeRun played = play();
  ASSERT_EQ(played.status, 0) << played.lines.back();
  const std::string seen = mods_seen(played);
  EXPECT_TRUE(seen == without_pack || seen == with_pack) << "the game met a mix: " << seen.substr(0, 200);
  EXPECT_FALSE(journal_left());
}

TEST_F(ContentSettleE2E, AStoppedLauncherMakesOthersGiveUpWithinTheBoundAndTheyGoOnOnceItResumes) {
  install_pack_record();
  auto deletion =
      start_until_in_mods(delete_pack(), [](std::string_view name) { return name.ends_with(".taviskdelete"); });
  // SIGSTOP freezes the launcher without ending it, so its change stays in progress for as long as
  // the test needs.
  ASSERT_EQ(::kill(deletion->pid(), SIGSTOP), 0);

  // Every command waits the whole bound for the stopped launcher, then names it.
  const InvokeRun blocked = run({
      command("list_mods", {{"gameDir", game}, {"contentType", "mods"}}),
      launch(),
      command("download_mod_file", {{"operationId", "op"},
                                    {"gameDir", game},
                                    {"url", "https://cdn.modrinth.com/data/mod/versions/1/mod.jar"},
                                    {"filename", "mod.jar"}}),
      wait_answers(),
  });
  // The refusal names the stopped launcher by its process id.
  const std::string text =
      "Another launcher (process " + std::to_string(deletion->pid()) + ") is changing this game folder";
  std::map<std::string, Json> answers;
  // Answers are keyed by command name so their arrival order does not matter; each command appears
  // once here.
  for (const Json& answer : blocked.answers()) answers[answer["command"]] = answer;
  EXPECT_EQ(answers, (std::map<std::string, Json>{{"save_account", test::ok("save_account")},
                                                  {"list_mods", test::refused("list_mods", text)},
                                                  {"launch_game", test::refused("launch_game", text)},
                                                  {"download_mod_file", test::refused("download_mod_file", text)}}));
  // The download must stop at its prepare phase, with exactly these two messages in this order and
  // no later phase.
  std::vector<std::pair<std::string, std::string>> stages;
  for (const Json& event : blocked.events("content-install-progress"))
    stages.emplace_back(event["phase"], event["message"]);
  EXPECT_EQ(stages, (std::vector<std::pair<std::string, std::string>>{{"prepare", "Подготовка загрузки"},
                                                                      {"prepare", "Ожидание другого лаунчера"}}));
  EXPECT_TRUE(blocked.events("game-started").empty());

  // Resumed, the deletion ends; the next launch waits for it and finds the pack gone.
  ASSERT_EQ(::kill(deletion->pid(), SIGCONT), 0);
  const InvokeRun played = play();
  ASSERT_EQ(played.status, 0) << played.lines.back();
  EXPECT_EQ(mods_seen(played), without_pack);
  EXPECT_FALSE(journal_left());
}

TEST_F(ContentSettleE2E, AStateFolderThatIsAFileOrALinkIsNamedWithItsPathByLaunchesAndContentCommands) {
  const std::filesystem::path state = scratch / "game/.quorvane";
  // Launches and content commands must both name this exact path in their errors.
  const std::string not_a_folder = "Directory is not a regular directory: " + state.string();
  const std::filesystem::path elsewhere = scratch / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"a file", [&] { scratch.write("game/.quorvane", "a file"); }},
      {"a link to a folder", [&] { std::filesystem::create_symlink(elsewhere, state); }},
  };
  for (const auto& [what, make] : cases) {
    // Removes the previous case's file or link; for a link only the link is removed, not its
    // target. On the first pass nothing is there and remove simply returns false.
    std::filesystem::remove(state);
    make();
    const InvokeRun result = run({launch(), wait_answers(),
                                  command("list_mods", {{"gameDir", game}, {"contentType", "mods"}}), wait_answers()});
    // The same path problem shows up under two prefixes: a storage error for the launch, and a
    // lock failure for list_mods.
    EXPECT_EQ(result.answers(), (std::vector<Json>{test::ok("save_account"),
                                                   test::refused("launch_game", "Storage error: " + not_a_folder),
                                                   test::refused("list_mods", "Failed to lock game content: " +
                                                                                  not_a_folder)}))
        << what;
    EXPECT_TRUE(result.events("game-started").empty()) << what;
    // Nothing may be written through the link into the folder it points to.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << what;
  }
  // Neither refused command may alter the player's jar.
  EXPECT_EQ(scratch.read("game/mods/own.jar"), "the player's");
}

}  // namespace
}  // namespace qv
