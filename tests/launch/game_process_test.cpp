/*
 * Tests start_game with /bin/sh in place of Java, so short scripts play the game's part. Each test
 * makes a GameTree, creates a LaunchRuntime and starts the script with an EventRecorder. It then
 * checks the game-started, game-log and game-exit events, the global running_game_count, the
 * launch folders under .quorvane/runtime, and launcher_debug.log. The access token is also handed
 * to each script as $1, so its redaction can be checked wherever the script prints it.
 */
#include "launch/game_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/running_games.h"
#include "fake_server.h"
#include "launch_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using namespace std::chrono_literals;

// The value is passed both as the launch's access token and as a script argument. Every place it
// would appear must show [REDACTED] instead.
constexpr const char* kToken = "token-0123456789";

// Collects, in recorded order, the text of each game-log event from one stream ("stdout" or
// "stderr").
std::vector<std::string> texts(test::EventRecorder& events, std::string_view stream) {
  std::vector<std::string> lines;
  for (const Json& payload : events.payloads("game-log")) {
    if (payload.at("stream") == stream) lines.push_back(payload.at("text").get<std::string>());
  }
  return lines;
}

// Games played by /bin/sh: what a script prints stands in for the game's output.
class GameProcess : public ::testing::Test {
 protected:
  testing::GameTree tree;
  GameDir game_dir = tree.game_dir();
  test::EventRecorder events;

  // With sh -c, the word after the script becomes $0 and kToken becomes $1. The labels are what
  // the debug log shows as Skin and Model.
  GameStart shell(const std::string& script) const {
    return GameStart{.java_path = "/bin/sh",
                     .arguments = {"-c", script, "sh", kToken},
                     .access_token = kToken,
                     .labels = {"default (Steve)", "CLASSIC"}};
  }

  // Starts the script in a fresh launch folder.
  Result<void> start(const std::string& script) {
    // Each start creates its own runtime and so its own launch folder. The tests expect that
    // folder to vanish once the game exits.
    auto runtime = LaunchRuntime::create(game_dir);
    if (!runtime) return fail(runtime.error());
    return start_game(game_dir, shell(script), *runtime, events);
  }

  // One entry per launch whose folder still exists, so the count tracks games that have not yet
  // been cleaned up.
  std::vector<fs::path> launch_folders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(tree.root() / ".quorvane/runtime")) found.push_back(entry.path());
    return found;
  }
};

// The expected output shows several rules. A CRLF ending is trimmed, and the line made only of
// invalid bytes produces no event and no log text. A final "tail" with no newline is still
// delivered, and exit 1 is reported as unsuccessful.
TEST_F(GameProcess, OutputLinesReachThePageAndTheLogInOrderWithTheTokenHidden) {
  const std::uint32_t before = running_game_count.load();
  ASSERT_TRUE(start("printf 'one\\r\\ntwo %s\\n' \"$1\"; printf 'err %s\\n' \"$1\" >&2; printf '\\377\\376\\n';"
                    "printf 'tail'; exit 1"));
  // The started event already counts this game.
  EXPECT_EQ(events.payloads("game-started"), (std::vector<Json>{{{"running_count", before + 1}}}));
  ASSERT_TRUE(events.wait_for("game-exit", 1, 30s));

  EXPECT_EQ(texts(events, "stdout"), (std::vector<std::string>{"one", "two [REDACTED]", "tail"}));
  EXPECT_EQ(texts(events, "stderr"), (std::vector<std::string>{"err [REDACTED]"}));
  EXPECT_EQ(events.payloads("game-exit"),
            (std::vector<Json>{{{"code", 1}, {"success", false}, {"remaining_count", before}}}));
  EXPECT_EQ(running_game_count.load(), before);
  EXPECT_TRUE(launch_folders().empty());

  const std::string log = read_text(tree.root() / "launcher_debug.log");
  EXPECT_TRUE(log.starts_with("--- LAUNCH DEBUG ---\nJava Path: /bin/sh\nJVM Args: [\"-c\", \"printf")) << log;
  EXPECT_NE(log.find("\", \"sh\", \"[REDACTED]\"]\nSkin: default (Steve)\nModel: CLASSIC\n--------------------\n\n"),
            std::string::npos);
  // Each stream keeps its order; the two may interleave.
  const auto one = log.find("[STDOUT] one\n");
  const auto two = log.find("[STDOUT] two [REDACTED]\n");
  const auto tail = log.find("[STDOUT] tail\n");
  EXPECT_TRUE(one < two && two < tail && tail != std::string::npos) << log;
  EXPECT_NE(log.find("[STDERR] err [REDACTED]\n"), std::string::npos);
  EXPECT_EQ(log.find(kToken), std::string::npos);
  EXPECT_EQ(log.find("\377"), std::string::npos);
}

// Both scripts run in the game directory and poll for their own release file. The second ends
// itself with SIGKILL, which the exit event reports as code -9. Each exit's remaining_count shows
// the games still running after it.
TEST_F(GameProcess, GamesAreCountedUntilEachEnds) {
  const std::uint32_t before = running_game_count.load();
  ASSERT_TRUE(start("while [ ! -e release-1 ]; do sleep 0.02; done"));
  ASSERT_TRUE(start("while [ ! -e release-2 ]; do sleep 0.02; done; kill -9 $$"));
  EXPECT_EQ(events.payloads("game-started"),
            (std::vector<Json>{{{"running_count", before + 1}}, {{"running_count", before + 2}}}));
  EXPECT_EQ(launch_folders().size(), 2u);

  std::ofstream(tree.root() / "release-1") << "";
  ASSERT_TRUE(events.wait_for("game-exit", 1, 30s));
  EXPECT_EQ(launch_folders().size(), 1u);
  std::ofstream(tree.root() / "release-2") << "";
  ASSERT_TRUE(events.wait_for("game-exit", 2, 30s));
  EXPECT_EQ(events.payloads("game-exit"),
            (std::vector<Json>{{{"code", 0}, {"success", true}, {"remaining_count", before + 1}},
                               {{"code", -9}, {"success", false}, {"remaining_count", before}}}));
  EXPECT_TRUE(launch_folders().empty());
}

// An existing log is moved to launcher_debug.old.log, replacing the older copy there, and a fresh
// log is started.
TEST_F(GameProcess, TheLogIsRotatedAndNeverWrittenThroughALink) {
  tree.write("launcher_debug.log", "previous\n");
  tree.write("launcher_debug.old.log", "older\n");
  ASSERT_TRUE(start("exit 0"));
  ASSERT_TRUE(events.wait_for("game-exit", 1, 30s));
  EXPECT_EQ(read_text(tree.root() / "launcher_debug.old.log"), "previous\n");
  EXPECT_TRUE(read_text(tree.root() / "launcher_debug.log").starts_with("--- LAUNCH DEBUG ---\n"));

  // A link in the log's place that cannot be moved aside is refused, not followed.
  const fs::path outside = tree.write("outside.txt", "the player's file\n");
  fs::remove(tree.root() / "launcher_debug.log");
  fs::remove(tree.root() / "launcher_debug.old.log");
  // The log path becomes a symlink, and a non-empty folder occupies the .old.log name so the link
  // cannot be renamed aside. The start must then fail with ELOOP and leave the link's target
  // unchanged. Only the first start emits game-started.
  fs::create_symlink(outside, tree.root() / "launcher_debug.log");
  tree.folder("launcher_debug.old.log/kept");
  const auto refused = start("exit 0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "Launch error: Failed to create log file: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_text(outside), "the player's file\n");
  EXPECT_EQ(events.payloads("game-started").size(), 1u);
}

// The debug log is written before the spawn fails. The failed start leaves the counter and the
// events untouched.
TEST_F(GameProcess, AJavaThatCannotStartIsReportedAndCountsNothing) {
  const std::uint32_t before = running_game_count.load();
  auto runtime = LaunchRuntime::create(game_dir);
  ASSERT_TRUE(runtime);
  GameStart missing = shell("exit 0");
  missing.java_path = (tree.root() / "no-java/bin/java").string();
  const auto started = start_game(game_dir, missing, *runtime, events);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(), "Launch error: Failed to start Java: No such file or directory (os error 2)");
  EXPECT_EQ(running_game_count.load(), before);
  EXPECT_TRUE(events.payloads("game-started").empty());
  EXPECT_TRUE(read_text(tree.root() / "launcher_debug.log").starts_with("--- LAUNCH DEBUG ---\nJava Path: "));
  // The folder stays with the launch, which removes it as it fails.
  EXPECT_EQ(launch_folders().size(), 1u);
  // Replacing the runtime destroys the LaunchRuntime, and that removes its launch folder.
  runtime = fail(AppError::launch("dropped"));
  EXPECT_TRUE(launch_folders().empty());
}

}  // namespace
}  // namespace qv
