/*
 * Runs the qv-invoke program as a child process on scripts of JSON command lines, each test in its
 * own temporary home with an in-memory credential store. Answers are read back from the run and
 * the data folder is inspected afterwards. The tests cover a save, list and remove round trip,
 * twenty saves without waits in one process, two processes saving at once, and runs killed midway.
 * Checks include that tokens show up neither in output nor in files, and that only the list, its
 * backup and the lock file remain.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "killed_runs.h"
#include "qv_invoke_run.h"
#include "temp_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::command;
using test::read_text;
using test::wait_answers;

// Distinct values, so a leak of either token can be found by a plain text search.
constexpr const char* kAccessToken = "e2e-access-token-value";
constexpr const char* kRefreshToken = "e2e-refresh-token-value";

// A home of its own for each test, with the launcher's data below it.
class AccountCommands : public ::testing::Test {
 protected:
  testing::TempTree home;

  fs::path data_dir() const { return home.root() / "data" / "Ferrowick"; }

  // The names in the data folder.
  std::set<std::string> folder_names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_dir())) names.insert(entry.path().filename().string());
    return names;
  }
  // What a finished account operation leaves there: the list, its backup and the lock file.
  const std::set<std::string> kAccountFiles = {"accounts.bak", "accounts.json", "accounts.lock"};

  // Runs the lines as one script of qv-invoke with an in-memory credential store.
  test::InvokeRun run_script(const std::vector<Json>& steps) {
    return test::run_qv_script(QV_INVOKE_PATH, home.root() / "steps.jsonl", steps, {"--credentials", "memory"},
                               test::home_environment(home.root()));
  }
};

TEST_F(AccountCommands, OfflineAndMicrosoftAccountsThroughTheDispatcher) {
  // The nickname has spaces around it, and the listed account is "Steve", so it is trimmed.
  const test::InvokeRun created = run_script({command("create_offline_account", {{"nickname", " Steve "}})});
  ASSERT_EQ(created.status, 0);
  const Json offline = created.answers().at(0)["value"];
  EXPECT_EQ(offline["uuid"], "5627dd98e6be3c21b8a8e92344183641");

  const Json microsoft = {{"uuid", "0123456789abcdef0123456789abcdef"}, {"username", "Alex_2"},
                          {"type", "microsoft"},                        {"expires_at", 1700000000},
                          {"access_token", kAccessToken},               {"refresh_token", kRefreshToken}};
  // Listed accounts carry no tokens, and offline ones gain skin_model "classic".
  const Json offline_listed = {{"skin_model", "classic"}, {"type", "offline"}, {"username", "Steve"},
                               {"uuid", "5627dd98e6be3c21b8a8e92344183641"}};
  const Json microsoft_listed = {{"expires_at", 1700000000}, {"type", "microsoft"}, {"username", "Alex_2"},
                                 {"uuid", "0123456789abcdef0123456789abcdef"}};
  // Each command is followed by wait_answers, so the answers can be checked by index in script
  // order.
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
  // Seven answers: six from the waited commands and the final removal with an invalid uuid.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], (Json{{"command", "save_account"}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(lines[1]["value"], Json::array({offline_listed}));
  EXPECT_EQ(lines[2]["ok"], true);
  EXPECT_EQ(lines[3]["value"], Json::array({offline_listed, microsoft_listed}));
  EXPECT_EQ(lines[4]["ok"], true);
  EXPECT_EQ(lines[5]["value"], Json::array({offline_listed}));
  // Removal clears the custom skin first, whose identifier rule speaks first.
  EXPECT_EQ(lines[6]["error"], "Недопустимый идентификатор аккаунта");
  // The exit status is 1 because the last command failed.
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
    // The uuid is i+1 as 32 hex digits, e.g. i = 0 gives "000…001", so each account is distinct.
    const Json account = {{"uuid", fmt::format("{:032x}", i + 1)},
                          {"username", fmt::format("Player_{}", i)},
                          {"type", "elyby"},
                          {"access_token", fmt::format("token-{}", i)}};
    // No wait_answers between saves, so they may run at the same time within one process.
    steps.push_back(command("save_account", {{"account", account}}));
  }
  steps.push_back(wait_answers());
  steps.push_back(command("list_accounts"));
  const test::InvokeRun run = run_script(steps);
  ASSERT_EQ(run.status, 0);
  const std::vector<Json> lines = run.answers();
  // Twenty save answers plus the one list.
  ASSERT_EQ(lines.size(), 21u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(lines[i]["ok"], true) << lines[i].dump();
  EXPECT_EQ(lines[20]["value"].size(), 20u);

  const std::string main = read_text(data_dir() / "accounts.json");
  // After the last save the backup matches the main file byte for byte.
  EXPECT_EQ(read_text(data_dir() / "accounts.bak"), main);
  auto stored = parse_json_strict(main);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 20u);
  std::set<std::string> names;
  for (const Json& record : *stored) names.insert(record["username"].get<std::string>());
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(folder_names(), kAccountFiles);
}

// The uuids that the run's first answer, a list of accounts, holds.
std::set<std::string> stored_uuids(const test::InvokeRun& run) {
  std::set<std::string> uuids;
  const std::vector<Json> answers = run.answers();
  // An empty set on a missing or non-array answer turns a failed list into missing uuids instead
  // of an exception.
  if (answers.empty() || !answers[0]["value"].is_array()) return uuids;
  for (const Json& record : answers[0]["value"]) uuids.insert(record["uuid"].get<std::string>());
  return uuids;
}

// An offline account of its own for each number.
Json offline_account(int n) {
  // n+1 keeps the numbering in step with the saves above; process p later uses n from 50p to
  // 50p+49, so the two processes never share a uuid.
  return {{"uuid", fmt::format("{:032x}", n + 1)}, {"username", fmt::format("Player_{}", n)}, {"type", "offline"}};
}

TEST_F(AccountCommands, TwoLaunchersSavingAtOnceLoseNoAccount) {
  // Three rounds, each on a fresh data folder, since a lost save may show up only in some
  // interleavings.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(data_dir());
    // Two processes on one data folder, each with 50 saves at once of its own.
    std::vector<test::InvokeRun> runs(2);
    std::vector<std::thread> launchers;
    for (int process = 0; process < 2; ++process) {
      // Each thread starts its own qv-invoke process with its own script file on the shared home.
      launchers.emplace_back([&, process] {
        std::vector<Json> steps;
        for (int i = 0; i < 50; ++i) {
          steps.push_back(command("save_account", {{"account", offline_account(process * 50 + i)}}));
        }
        runs[process] = test::run_qv_script(QV_INVOKE_PATH, home.root() / fmt::format("steps-{}.jsonl", process),
                                            steps, {"--credentials", "memory"}, test::home_environment(home.root()));
      });
    }
    for (auto& launcher : launchers) launcher.join();
    for (const test::InvokeRun& run : runs) {
      ASSERT_EQ(run.status, 0);
      EXPECT_EQ(run.answers().size(), 50u);
    }

    const test::InvokeRun listed = run_script({command("list_accounts")});
    ASSERT_EQ(listed.status, 0);

    // 100 distinct uuids means no save from either process was overwritten by the other.
    EXPECT_EQ(stored_uuids(listed).size(), 100u);
    EXPECT_EQ(read_text(data_dir() / "accounts.bak"), read_text(data_dir() / "accounts.json"));
    EXPECT_EQ(folder_names(), kAccountFiles);
  }
}

TEST_F(AccountCommands, KilledSavesLeaveNoTemporaryAndNoSecret) {
  // Ten stored accounts whose tokens an older file kept in plain text: the
  // first read moves them into the credential store and rewrites the list.
  Json seeded = Json::array();
  for (int i = 0; i < 10; ++i) {
    Json account = offline_account(i);
    account["type"] = "elyby";
    account["access_token"] = fmt::format("secret-access-{}", i);
    account["refresh_token"] = fmt::format("secret-refresh-{}", i);
    seeded.push_back(account);
  }
  const auto seed = [&] {
    fs::remove_all(data_dir());
    fs::create_directories(data_dir());
    // Main file and backup start identical, both holding plain-text tokens.
    for (const char* name : {"accounts.json", "accounts.bak"}) std::ofstream(data_dir() / name) << seeded.dump(2);
  };
  // The first list performs the migration; each save is waited for before the next, so kills can
  // land between steps.
  std::vector<Json> steps = {command("list_accounts"), wait_answers()};
  for (int i = 10; i < 16; ++i) {
    Json account = offline_account(i);
    account["type"] = "elyby";
    account["access_token"] = fmt::format("secret-saved-{}", i);
    steps.push_back(command("save_account", {{"account", account}}));
    steps.push_back(wait_answers());
  }

  test::KilledRuns killer(home.root());
  seed();
  // One full run is timed first, and its span then bounds when the kills below strike.
  const auto span = killer.time_whole_run(steps, seed);
  int killed = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    seed();
    // Only runs actually cut short are counted.
    if (killer.kill_within(steps, span)) ++killed;
    const test::InvokeRun next = killer.run({command("list_accounts")});
    ASSERT_EQ(next.status, 0);
    const std::set<std::string> uuids = stored_uuids(next);
    // Every seeded account survives a kill wherever it lands, only the three account files remain,
    // and no file still holds a "secret" token in plain text.
    for (const Json& account : seeded) EXPECT_TRUE(uuids.contains(account["uuid"].get<std::string>()));
    EXPECT_EQ(folder_names(), kAccountFiles);
    EXPECT_EQ(test::files_holding(data_dir(), "secret"), std::vector<std::string>{});
  }
  // Most kills land while the run works; the rest find it done.
  EXPECT_GE(killed, 5);
}

}  // namespace
}  // namespace qv
