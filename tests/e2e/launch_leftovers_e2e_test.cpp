#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "fake_game.h"
#include "platform/process_mark.h"
#include "qv_invoke_run.h"
#include "temp_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::command;
using test::InvokeRun;
using test::ok;
using test::read_text;
using test::wait_answers;
using testing::FakeVersion;

constexpr const char* kOfflineUuid = "5627dd98e6be3c21b8a8e92344183641";

// Games that outlive the launcher that started them: each launcher exits as
// soon as its game runs, and the game ends later.
class LaunchLeftoversE2E : public ::testing::Test {
 protected:
  testing::TempTree tree;
  const fs::path game = tree.dir("game");
  const fs::path runtime = game / ".quorvane/runtime";

  void SetUp() override {
    testing::install_fake_version(game, FakeVersion{.hold = true});
    const Json account = {{"uuid", kOfflineUuid}, {"username", "Steve"}, {"type", "offline"}};
    EXPECT_EQ(run({command("save_account", {{"account", account}})}).status, 0);
  }

  // A game still held is let go, so that none outlives the test.
  void TearDown() override { release_game(); }

  InvokeRun run(const std::vector<Json>& steps) const {
    return test::run_qv_script(QV_INVOKE_PATH, tree.root() / "steps.jsonl", steps,
                               {"--credentials", "memory", "--timeout", "120"}, test::home_environment(tree.root()));
  }

  // A launcher that starts the held game and exits while it runs.
  InvokeRun launch_and_exit() const {
    const Json args = {{"versionId", "fake-1.0"}, {"gameDir", game.string()}, {"account", {{"uuid", kOfflineUuid}}},
                       {"ramMb", 1024}, {"extraJvmArgs", ""}};
    // The command answers once the game runs.
    return run({command("launch_game", args), wait_answers()});
  }

  void release_game() const { std::ofstream(game / testing::kFakeGameRelease) << "go"; }

  std::vector<fs::path> launch_folders() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(runtime)) folders.push_back(entry.path());
    return folders;
  }

  static std::optional<ProcessMark> owner_of(const fs::path& folder) {
    return parse_process_mark(read_text(folder / "owner"));
  }

  // Lets the held game go and waits until its process has ended.
  void end_game(const ProcessMark& game_process) const {
    release_game();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (process_mark_is_running(game_process) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(process_mark_is_running(game_process));
    EXPECT_EQ(read_text(game / testing::kFakeGameFinished), "exit 0");
    fs::remove(game / testing::kFakeGameRelease);
    fs::remove(game / testing::kFakeGameFinished);
  }
};

TEST_F(LaunchLeftoversE2E, TheNextLaunchRemovesTheFolderOfAGameThatEndedAfterItsLauncher) {
  const InvokeRun first = launch_and_exit();
  ASSERT_EQ(first.answers(), (std::vector<Json>{ok("launch_game")}));
  // The launcher is gone; its game runs on, and its folder names the game.
  const std::vector<fs::path> after_first = launch_folders();
  ASSERT_EQ(after_first.size(), 1u);
  const auto first_game = owner_of(after_first[0]);
  ASSERT_TRUE(first_game);
  EXPECT_TRUE(process_mark_is_running(*first_game));
  ASSERT_NO_FATAL_FAILURE(end_game(*first_game));
  // Nobody was left to remove it.
  EXPECT_TRUE(fs::exists(after_first[0]));

  const InvokeRun second = launch_and_exit();
  ASSERT_EQ(second.answers(), (std::vector<Json>{ok("launch_game")}));
  const std::vector<fs::path> after_second = launch_folders();
  ASSERT_EQ(after_second.size(), 1u);
  EXPECT_NE(after_second[0], after_first[0]);
  const auto second_game = owner_of(after_second[0]);
  ASSERT_TRUE(second_game);
  EXPECT_TRUE(process_mark_is_running(*second_game));
  ASSERT_NO_FATAL_FAILURE(end_game(*second_game));
}

}  // namespace
}  // namespace qv
