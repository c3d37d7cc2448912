#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

#include "core/json.h"
#include "qv_invoke_run.h"

namespace qv {
namespace {

using test::InvokeRun;

InvokeRun run_invoke(const std::vector<std::string>& args) { return test::run_qv_invoke(QV_INVOKE_PATH, args); }

TEST(QvInvoke, AnswersAndExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    Json line;
  } cases[] = {
      {{"check_folder_exists", "{}"},
       1,
       {{"command", "check_folder_exists"},
        {"ok", false},
        {"error",
         "invalid args `path` for command `check_folder_exists`: command check_folder_exists missing required key "
         "path"}}},
      {{"WIN_DRAG"}, 1, {{"command", "WIN_DRAG"}, {"ok", false}, {"error", "Command WIN_DRAG not found"}}},
      {{"get_running_game_count"}, 0, {{"command", "get_running_game_count"}, {"ok", true}, {"value", 0}}},
      {{"launch_game", R"({"versionId":"1.20.1","gameDir":"/g","account":{},"ramMb":-1,"extraJvmArgs":""})"},
       1,
       {{"command", "launch_game"},
        {"ok", false},
        {"error", "invalid args `ramMb` for command `launch_game`: invalid value: integer `-1`, expected u32"}}},
  };
  for (const auto& c : cases) {
    InvokeRun run = run_invoke(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    ASSERT_EQ(run.lines.size(), 1u) << c.args[0];
    EXPECT_EQ(run.lines[0], c.line);
  }
}

TEST(QvInvoke, UsageErrorsAndTimeOut) {
  EXPECT_EQ(run_invoke({}).status, 2);
  EXPECT_EQ(run_invoke({"is_game_running", "{not json"}).status, 2);
  EXPECT_EQ(run_invoke({"--credentials", "disk", "is_game_running"}).status, 2);
  EXPECT_EQ(run_invoke({"--timeout", "0.2", "--wait", "game-exit", "is_game_running"}).status, 3);
}

TEST(QvInvoke, ScriptRunsEveryCommandAndWaitsForAnswers) {
  auto script = std::filesystem::temp_directory_path() / "qv-invoke-script.jsonl";
  std::ofstream(script) << R"({"cmd": "is_game_running"})" "\n"
                        << R"({"wait": "answers"})" "\n"
                        << R"({"cmd": "get_running_game_count", "args": {"ignored": 1}})" "\n";
  InvokeRun run = run_invoke({"--script", script.string()});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0]["command"], "is_game_running");
  EXPECT_EQ(run.lines[1]["command"], "get_running_game_count");
  std::filesystem::remove(script);
}

}  // namespace
}  // namespace qv
