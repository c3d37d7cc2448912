/*
 * Tests launch_game from start to finish against a small version tree: a profile, a jar, empty
 * libraries and assets folders, and a shell script used as java. Each LaunchServices hook is a
 * lambda that appends a label to `calls` and returns whatever result a fixture field holds. A test
 * sets those fields and then calls launch(). It then checks the order of `calls`, the returned
 * error text, the recorded events, launcher_debug.log, and whether any folder remains under
 * .quorvane/runtime. Because the script echoes its arguments, the game-log payloads spell out the
 * built command line.
 */
#include "launch/launch_game.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_server.h"
#include "launch_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using namespace std::chrono_literals;

constexpr const char* kUuid = "0123456789abcdef0123456789abcdef";

// A launch whose neighbours are stand-ins that note how they were called, and
// whose "Java" is a script printing each argument on a line of its own.
class LaunchPipeline : public ::testing::Test {
 protected:
  LaunchPipeline() {
    // The majorVersion of 21 is what reaches provide_java as "java 21", and the
    // ${auth_access_token} placeholder is the game argument later seen as "[REDACTED]".
    const Json profile = {{"id", "v1"},
                          {"mainClass", "net.minecraft.client.main.Main"},
                          {"javaVersion", {{"majorVersion", 21}}},
                          {"libraries", Json::array()},
                          {"arguments", {{"game", {"--accessToken", "${auth_access_token}"}}}}};
    tree.write("versions/v1/v1.json", profile.dump());
    tree.write("versions/v1/v1.jar");
    tree.folder("libraries");
    tree.folder("assets");
    // Printing one argument per line lets the first test read the command line back, in order,
    // from the game-log payloads.
    java = tree.write("jdk/bin/java", "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done\n");
    // Newly written files are not executable; owner_all gives the owner read, write and execute so
    // the script can be run, and sets no group or other bits.
    fs::permissions(java, fs::perms::owner_all);
  }

  testing::GameTree tree;
  fs::path java;
  test::EventRecorder events;
  // The only account load_accounts returns; options() names it by uuid alone. Its elyby type
  // brings in the skin, session and authlib-injector steps of the first test.
  Json stored = {{"uuid", kUuid}, {"username", "Ely_Player"}, {"type", "elyby"}, {"access_token", "stored-token"}};
  std::vector<std::string> calls;
  // What the hooks below hand back; a test assigns a failure here before launching to stop the
  // pipeline at that step.
  std::expected<void, std::string> isolation = {};
  std::expected<void, std::string> content = {};
  Result<bool> custom_skin = false;
  Result<std::string> agent = std::string("/agent/authlib-injector.jar");

  // Each lambda captures this, so it reads the result fields at call time and logs its label and
  // arguments to calls; a field changed between launches takes effect without rebuilding the
  // services.
  LaunchServices services() {
    return LaunchServices{
        .events = events,
        .sync_isolated_mods =
            [this](std::string_view, std::string_view version_id) {
              calls.push_back("mods " + std::string(version_id));
              return isolation;
            },
        .settle_game_content =
            [this](std::string_view) {
              calls.push_back("content");
              return content;
            },
        .load_accounts =
            [this]() -> Result<Json> {
              calls.push_back("accounts");
              return Json::array({stored});
            },
        .provide_java =
            [this](const fs::path&, std::uint32_t major) -> Result<std::string> {
              calls.push_back("java " + std::to_string(major));
              return java.string();
            },
        .set_up_skin =
            [this](const GameDir&, const Json& account, std::string_view version_id) {
              calls.push_back("skin " + account.at("type").get<std::string>() + " " + std::string(version_id));
              return custom_skin;
            },
        .settle_session =
            [this](const Json&, const std::string& token) -> Result<std::string> {
              calls.push_back("session " + token);
              return std::string("settled-token");
            },
        .provide_authlib_injector =
            [this](const GameDir&) {
              calls.push_back("agent");
              return agent;
            },
        .platform = Platform::linux(),
    };
  }

  // isolate_mods keeps its default, which is why sync_isolated_mods is absent from the first
  // test's calls; the skin step still sees type elyby, so the rest of the account comes from
  // load_accounts.
  LaunchOptions options() const {
    LaunchOptions options;
    options.version_id = "v1";
    options.game_dir = tree.text();
    options.account = {{"uuid", kUuid}};
    options.ram_mb = 1024;
    return options;
  }

  // Empty on success, otherwise the error's display text, so every test compares one string
  // whatever failed.
  std::string launch(const LaunchOptions& options) {
    auto launched = launch_game(options, services());
    return launched ? "" : launched.error().display();
  }

  std::size_t launch_folders() const {
    const fs::path runtime = tree.root() / ".quorvane/runtime";
    // A missing runtime folder counts as zero, so a zero check passes whether the folder was never
    // made or was emptied.
    if (!fs::exists(runtime)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(runtime), fs::directory_iterator()));
  }
};

TEST_F(LaunchPipeline, EachStepMeetsItsServiceInOrderAndTheGameGetsTheSettledToken) {
  stored["skin_filename"] = "custom.png";
  custom_skin = true;
  ASSERT_EQ(launch(options()), "");
  // launch returns while the script may still run; waiting up to 30 seconds for one game-exit
  // event lets its output and the folder cleanup be checked.
  ASSERT_TRUE(events.wait_for("game-exit", 1, 30s));
  EXPECT_EQ(calls, (std::vector<std::string>{"content", "accounts", "java 21", "skin elyby v1", "session stored-token",
                                             "agent"}));

  std::vector<std::string> arguments;
  for (const Json& payload : events.payloads("game-log")) arguments.push_back(payload.at("text").get<std::string>());
  // Arguments 2 and 3 are what an elyby account adds: chat signatures off, and the agent path from
  // `agent` joined to the ely.by authlib-injector address.
  EXPECT_EQ(arguments.at(2), "-Dmojang.chat.require_signature=false");
  EXPECT_EQ(arguments.at(3), "-javaagent:/agent/authlib-injector.jar=https://account.ely.by/api/authlib-injector/");
  // The main class sits right before the game arguments, and the token is masked in game-log.
  EXPECT_EQ(std::vector<std::string>(arguments.end() - 3, arguments.end()),
            (std::vector<std::string>{"net.minecraft.client.main.Main", "--accessToken", "[REDACTED]"}));
  const std::string log = read_text(tree.root() / "launcher_debug.log");
  EXPECT_NE(log.find("\nSkin: custom.png\nModel: CLASSIC\n"), std::string::npos);
  // The settled token from settle_session stays out of the debug log as well.
  EXPECT_EQ(log.find("settled-token"), std::string::npos);
  // After the game exits its launch folder has been removed.
  EXPECT_EQ(launch_folders(), 0u);
}

TEST_F(LaunchPipeline, TheModIsolationOrTheContentSettlingRunsFirstAndItsTextIsPassedOnUnchanged) {
  // A failing settle_game_content ends the launch before any other service is called.
  content = std::unexpected("Another launcher (process 1234) is changing this game folder");
  EXPECT_EQ(launch(options()), "Another launcher (process 1234) is changing this game folder");
  EXPECT_EQ(calls, (std::vector<std::string>{"content"}));

  calls.clear();
  LaunchOptions isolated = options();
  // With isolate_mods set the mod sync runs first, and its failure stops the launch before content
  // is settled.
  isolated.isolate_mods = true;
  isolation = std::unexpected("Не удалось сохранить моды версии");
  EXPECT_EQ(launch(isolated), "Не удалось сохранить моды версии");
  EXPECT_EQ(calls, (std::vector<std::string>{"mods v1"}));

  // The version's folders are checked before the account is read.
  calls.clear();
  isolated.version_id = "v2";
  EXPECT_EQ(launch(isolated), "Не удалось сохранить моды версии");
  // Once isolation succeeds the missing versions/v2 folder fails as a storage error; calls shows
  // no content or account step after either mods entry.
  isolation = {};
  EXPECT_EQ(launch(isolated), "Storage error: Failed to inspect directory " + tree.text() +
                                  "/versions/v2: No such file or directory (os error 2)");
  EXPECT_EQ(calls, (std::vector<std::string>{"mods v2", "mods v2"}));
}

TEST_F(LaunchPipeline, AFailureOnceTheLaunchFolderExistsRemovesIt) {
  // The agent step runs after the launch folder exists, so this failure shows that folder removed
  // while runtime itself stays.
  agent = fail(AppError::launch("authlib-injector checksum verification failed"));
  EXPECT_EQ(launch(options()), "Launch error: authlib-injector checksum verification failed");
  EXPECT_TRUE(fs::exists(tree.root() / ".quorvane/runtime"));
  EXPECT_EQ(launch_folders(), 0u);

  // An offline account plus a hyphenated main class fails on the metadata check, with no
  // game-started event and no debug log written.
  stored["type"] = "offline";
  tree.write("versions/v1/v1.json", Json{{"mainClass", "net.minecraft.client.main.Main-2"}}.dump());
  EXPECT_EQ(launch(options()), "Launch error: Version metadata has an invalid main class");
  EXPECT_EQ(launch_folders(), 0u);
  EXPECT_TRUE(events.payloads("game-started").empty());
  EXPECT_FALSE(fs::exists(tree.root() / "launcher_debug.log"));
}

TEST_F(LaunchPipeline, AFolderFaultOnTheWayToTheLaunchFolderNamesTheFolder) {
  // A plain file where .quorvane should be a directory is refused by name and left holding its
  // content.
  tree.write(".quorvane", "a file");
  EXPECT_EQ(launch(options()), "Storage error: Directory is not a regular directory: " + tree.text() + "/.quorvane");
  EXPECT_TRUE(events.payloads("game-started").empty());
  EXPECT_EQ(read_text(tree.root() / ".quorvane"), "a file");
}

}  // namespace
}  // namespace qv
