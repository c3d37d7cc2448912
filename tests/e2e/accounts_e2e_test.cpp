#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <set>
#include <string>

#include "core/json.h"
#include "qv_invoke_run.h"
#include "temp_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::command;
using test::read_text;
using test::wait_answers;

constexpr const char* kAccessToken = "e2e-access-token-value";
constexpr const char* kRefreshToken = "e2e-refresh-token-value";

// A home of its own for each test, with the launcher's data below it.
class AccountCommands : public ::testing::Test {
 protected:
  testing::TempTree home;

  fs::path data_dir() const { return home.root() / "data" / "Ferrowick"; }

  // Runs the lines as one script of qv-invoke with an in-memory credential store.
  test::InvokeRun run_script(const std::vector<Json>& steps) {
    return test::run_qv_script(QV_INVOKE_PATH, home.root() / "steps.jsonl", steps, {"--credentials", "memory"},
                               test::home_environment(home.root()));
  }
};

TEST_F(AccountCommands, OfflineAndMicrosoftAccountsThroughTheDispatcher) {
  const test::InvokeRun created = run_script({command("create_offline_account", {{"nickname", " Steve "}})});
  ASSERT_EQ(created.status, 0);
  const Json offline = created.answers().at(0)["value"];
  EXPECT_EQ(offline["uuid"], "5627dd98e6be3c21b8a8e92344183641");

  const Json microsoft = {{"uuid", "0123456789abcdef0123456789abcdef"}, {"username", "Alex_2"},
                          {"type", "microsoft"},                        {"expires_at", 1700000000},
                          {"access_token", kAccessToken},               {"refresh_token", kRefreshToken}};
  const Json offline_listed = {{"skin_model", "classic"}, {"type", "offline"}, {"username", "Steve"},
                               {"uuid", "5627dd98e6be3c21b8a8e92344183641"}};
  const Json microsoft_listed = {{"expires_at", 1700000000}, {"type", "microsoft"}, {"username", "Alex_2"},
                                 {"uuid", "0123456789abcdef0123456789abcdef"}};
  const test::InvokeRun run = run_script({
      command("save_account", {{"account", offline}}), wait_answers(),
      command("list_accounts"), wait_answers(),
      command("save_account", {{"account", microsoft}}), wait_answers(),
      command("list_accounts"), wait_answers(),
      command("remove_account", {{"uuid", microsoft["uuid"]}}), wait_answers(),
      command("list_accounts"), wait_answers(),
      command("remove_account", {{"uuid", "not-a-uuid"}}),
  });
  const std::vector<Json> lines = run.answers();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], (Json{{"command", "save_account"}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(lines[1]["value"], Json::array({offline_listed}));
  EXPECT_EQ(lines[2]["ok"], true);
  EXPECT_EQ(lines[3]["value"], Json::array({offline_listed, microsoft_listed}));
  EXPECT_EQ(lines[4]["ok"], true);
  EXPECT_EQ(lines[5]["value"], Json::array({offline_listed}));
  // Removal clears the custom skin first, whose identifier rule speaks first.
  EXPECT_EQ(lines[6]["error"], "Недопустимый идентификатор аккаунта");
  EXPECT_EQ(run.status, 1);

  // No token in any answer or event, nor in either file.
  for (const Json& line : run.lines) {
    const std::string text = line.dump();
    EXPECT_EQ(text.find("token"), std::string::npos) << text;
  }
  for (const char* name : {"accounts.json", "accounts.bak"}) {
    const std::string text = read_text(data_dir() / name);
    EXPECT_EQ(text.find(kAccessToken), std::string::npos);
    EXPECT_EQ(text.find("token"), std::string::npos) << text;
  }
}

TEST_F(AccountCommands, ConcurrentSavesAllLand) {
  std::vector<Json> steps;
  for (int i = 0; i < 20; ++i) {
    const Json account = {{"uuid", fmt::format("{:032x}", i + 1)},
                          {"username", fmt::format("Player_{}", i)},
                          {"type", "elyby"},
                          {"access_token", fmt::format("token-{}", i)}};
    steps.push_back(command("save_account", {{"account", account}}));
  }
  steps.push_back(wait_answers());
  steps.push_back(command("list_accounts"));
  const test::InvokeRun run = run_script(steps);
  ASSERT_EQ(run.status, 0);
  const std::vector<Json> lines = run.answers();
  ASSERT_EQ(lines.size(), 21u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(lines[i]["ok"], true) << lines[i].dump();
  EXPECT_EQ(lines[20]["value"].size(), 20u);

  const std::string main = read_text(data_dir() / "accounts.json");
  EXPECT_EQ(read_text(data_dir() / "accounts.bak"), main);
  auto stored = parse_json_strict(main);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 20u);
  std::set<std::string> names;
  for (const Json& record : *stored) names.insert(record["username"].get<std::string>());
  EXPECT_EQ(names.size(), 20u);
  // Only the two account files are left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace qv
