/*
 * Drives the launcher's skin commands end to end through qv-invoke scripts. Each test runs in a
 * fixture whose temporary home holds the launcher's data folder. A script is a list of JSON steps
 * written to steps.jsonl, with wait_answers steps between commands, and answers() gives back one
 * answer per command by position. The tests check the answers, the stored skin file under
 * data/Ferrowick/skins, an Ely.by preview served by the test internet, and that runs killed during
 * skin changes leave only the expected files behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/json.h"
#include "killed_runs.h"
#include "png_fixture.h"
#include "qv_invoke_run.h"
#include "temp_tree.h"
#include "test_internet.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::command;
using test::ok;
using test::wait_answers;

// The offline uuid of "Steve", as create_offline_account makes it.
constexpr const char* kSteve = "5627dd98e6be3c21b8a8e92344183641";

// A home of its own for each test, with the launcher's data below it.
class SkinCommands : public ::testing::Test {
 protected:
  testing::TempTree home;

  // Where the launcher keeps an account's custom skin: one PNG per account, named after its uuid.
  // Tests use it to check the stored bytes and that the file goes away with the account.
  fs::path skin_file(const std::string& uuid) const {
    return home.root() / "data" / "Ferrowick" / "skins" / (uuid + ".png");
  }

  // The options are taken by value, so appending --credentials memory leaves the caller's list
  // untouched. Every run gets the same home environment, so later runs see what earlier ones
  // stored.
  test::InvokeRun run_script(const std::vector<Json>& steps, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--credentials", "memory"});
    return test::run_qv_script(QV_INVOKE_PATH, home.root() / "steps.jsonl", steps, std::move(options),
                               test::home_environment(home.root()));
  }
};

// Offline Steve gets a custom skin from a file whose name has a space and non-ASCII letters. The
// test checks the seven answers and the stored copy, then that removing the account removes the
// skin, then that a malformed uuid is refused.
TEST_F(SkinCommands, CustomSkinLivesAndDiesWithItsAccount) {
  // The image is 64 by 32, and the answers below must report exactly these width and height
  // values.
  const std::string png = test::encode_png(64, 32, 7);
  const fs::path picked = home.root() / "Мой скин.png";
  std::ofstream(picked, std::ios::binary) << png;
  const Json uuid{{"uuid", kSteve}};
  // Seven commands, each followed by wait_answers, so answered holds seven entries, indexed 0 to 6
  // in command order.
  const test::InvokeRun run = run_script({
      command("save_account", {{"account", {{"uuid", kSteve}, {"username", "Steve"}, {"type", "offline"}}}}),
      wait_answers(),
      command("save_account_skin", {{"uuid", kSteve}, {"skinPath", picked.string()}, {"model", "alex"}}),
      wait_answers(),
      command("get_account_skin", uuid),
      wait_answers(),
      command("set_account_skin_model", {{"uuid", kSteve}, {"model", "classic"}}),
      wait_answers(),
      command("list_accounts"),
      wait_answers(),
      command("select_skin_file"),
      wait_answers(),
      command("export_account_skin", uuid),
      wait_answers(),
  });
  ASSERT_EQ(run.status, 0);
  const auto answered = run.answers();
  ASSERT_EQ(answered.size(), 7u);
  const std::string data_url = "data:image/png;base64," + base64_encode(png);
  // The model is sent as alex but answered as slim, so the command treats both names as the same
  // model.
  EXPECT_EQ(answered[1], ok("save_account_skin", {{"uuid", kSteve},
                                                  {"has_custom_skin", true},
                                                  {"skin_model", "slim"},
                                                  {"data_url", data_url},
                                                  {"width", 64},
                                                  {"height", 32}}));
  EXPECT_EQ(answered[2]["value"], (Json{{"uuid", kSteve},
                                        {"has_custom_skin", true},
                                        {"skin_source", "custom"},
                                        {"skin_model", "slim"},
                                        {"data_url", data_url},
                                        {"width", 64},
                                        {"height", 32}}));
  // Changing the model answers with no value. The change shows in list_accounts below, and the
  // custom skin stays in place.
  EXPECT_EQ(answered[3], ok("set_account_skin_model"));
  // list_accounts answers an array, and Steve is its first entry because he is the only account in
  // this home.
  const Json listed = answered[4]["value"][0];
  EXPECT_EQ(listed["has_custom_skin"], true);
  EXPECT_EQ(listed["skin_model"], "classic");
  // The listing keeps the picked file's own name, not the uuid-based name the skin is stored
  // under.
  EXPECT_EQ(listed["skin_filename"], "Мой скин.png");
  // Without a window every dialog counts as cancelled.
  EXPECT_EQ(answered[5], ok("select_skin_file"));
  EXPECT_EQ(answered[6], ok("export_account_skin"));

  // The stored skin is a byte-for-byte copy of the picked PNG, which is also what the data URL
  // above encodes.
  EXPECT_EQ(test::read_text(skin_file(kSteve)), png);
  // A second run on the same home: remove_account also deletes the skin file, and get_account_skin
  // then answers ok with no value rather than an error.
  const test::InvokeRun removed =
      run_script({command("remove_account", uuid), wait_answers(), command("get_account_skin", uuid)});
  ASSERT_EQ(removed.status, 0);
  EXPECT_FALSE(fs::exists(skin_file(kSteve)));
  EXPECT_EQ(removed.answers().at(1), ok("get_account_skin"));

  // A uuid that is not in the expected form is refused: the run exits with status 1, and its only
  // answer carries the error text.
  const test::InvokeRun refused = run_script({command("delete_account_skin", {{"uuid", "not-a-uuid"}})});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.answers().at(0)["error"], "Недопустимый идентификатор аккаунта");
}

// An Ely.by account with no custom skin gets its preview from the skin system. The first route
// redirects to an http address, but the image is routed only under https. The answer must carry
// that image, and the test counts exactly one request for that path on ely.by.
TEST_F(SkinCommands, ElybySkinPreviewThroughTheTestInternet) {
  test::TestInternet internet;
  const std::string png = test::encode_png(64, 64, 8);
  const std::string stored = "/storage/skins/0123456789abcdef0123456789abcdef.png";
  internet.route("https://skinsystem.ely.by/skins/Ely_Player.png", test::Route::redirect("http://ely.by" + stored));
  internet.route("https://ely.by" + stored, test::Route::text(png));
  const std::string uuid = "bbbbbbbb-0000-4000-8000-000000000002";
  const test::InvokeRun run = run_script(
      {command("save_account", {{"account", {{"uuid", uuid}, {"username", "Ely_Player"}, {"type", "elyby"}}}}),
       wait_answers(), command("get_account_skin", {{"uuid", uuid}})},
      test::test_internet_options(internet));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.answers().at(1)["value"], (Json{{"uuid", uuid},
                                                {"has_custom_skin", false},
                                                {"skin_source", "elyby"},
                                                {"skin_model", "classic"},
                                                {"data_url", "data:image/png;base64," + base64_encode(png)},
                                                {"width", 64},
                                                {"height", 64}}));
  EXPECT_EQ(internet.request_count("ely.by", stored), 1u);
}

TEST_F(SkinCommands, KilledSkinChangesLeaveNoTemporaryForTheNextOne) {
  const fs::path wide = home.root() / "wide.png";
  const fs::path slim = home.root() / "slim.png";
  std::ofstream(wide, std::ios::binary) << test::encode_png(64, 64, 1);
  std::ofstream(slim, std::ios::binary) << test::encode_png(64, 32, 2);
  // Both images are saved under Steve's uuid, so each save replaces the same single skin file.
  const auto save_skin = [](const fs::path& path, const char* model) {
    return command("save_account_skin", {{"uuid", kSteve}, {"skinPath", path.string()}, {"model", model}});
  };
  // The account is saved in a run of its own, so the killed runs only ever interrupt skin changes.
  ASSERT_EQ(run_script({command("save_account",
                                {{"account", {{"uuid", kSteve}, {"username", "Steve"}, {"type", "offline"}}}})})
                .status,
            0);
  std::vector<Json> steps;
  // Three rounds of wide save, slim save and delete keep files being written and removed for most
  // of the run.
  for (int i = 0; i < 3; ++i) {
    steps.insert(steps.end(), {save_skin(wide, "classic"), wait_answers(), save_skin(slim, "slim"), wait_answers(),
                               command("delete_account_skin", {{"uuid", kSteve}}), wait_answers()});
  }

  test::KilledRuns killer(home.root());
  // Times one whole, uninterrupted run of the steps. Each kill_within call below gets that span as
  // its bound.
  const auto span = killer.time_whole_run(steps, [] {});
  const fs::path data = home.root() / "data" / "Ferrowick";
  const auto names = [](const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
  };
  int killed = 0;
  // Twenty attempts. kill_within answers true when it stopped the run before the run ended. After
  // each attempt, a plain save must succeed and leave both folders exactly as expected.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    if (killer.kill_within(steps, span)) ++killed;
    const test::InvokeRun next = killer.run({save_skin(wide, "classic")});
    ASSERT_EQ(next.status, 0);
    // Only Steve's skin is allowed: a temporary left by the killed run would appear here as an
    // extra name.
    EXPECT_EQ(names(data / "skins"), std::set<std::string>{std::string(kSteve) + ".png"});
    // The data folder must hold exactly the account files, the lock file and the skins folder, and
    // nothing left over from a killed write.
    EXPECT_EQ(names(data), (std::set<std::string>{"accounts.bak", "accounts.json", "accounts.lock", "skins"}));
  }
  // Most kills land while the run works; the rest find it done.
  EXPECT_GE(killed, 5);
}

}  // namespace
}  // namespace qv
