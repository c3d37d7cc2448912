#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/json.h"
#include "png_fixture.h"
#include "qv_invoke_run.h"
#include "test_internet.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The offline uuid of "Steve", as create_offline_account makes it.
constexpr const char* kSteve = "5627dd98e6be3c21b8a8e92344183641";

// A home of its own for each test, with the launcher's data below it.
class SkinCommands : public ::testing::Test {
 protected:
  SkinCommands() {
    std::string pattern = (fs::temp_directory_path() / "qv-skins-e2e-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
  }
  ~SkinCommands() override {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  fs::path skin_file(const std::string& uuid) const { return home_ / "data" / "Ferrowick" / "skins" / (uuid + ".png"); }

  test::InvokeRun run_script(const std::vector<Json>& steps, std::vector<std::string> options = {}) {
    const fs::path script = home_ / "steps.jsonl";
    std::ofstream out(script);
    for (const Json& step : steps) out << step.dump() << "\n";
    out.close();
    const std::string env =
        "HOME=" + test::shell_quote(home_.string()) + " XDG_DATA_HOME=" + test::shell_quote((home_ / "data").string());
    options.insert(options.end(), {"--credentials", "memory", "--script", script.string()});
    return test::run_qv_invoke(QV_INVOKE_PATH, options, env);
  }

  static Json command(const std::string& name, const Json& args = Json::object()) {
    return {{"cmd", name}, {"args", args}};
  }
  static Json answers() { return {{"wait", "answers"}}; }
  static Json ok(const std::string& name, const Json& value = nullptr) {
    return {{"command", name}, {"ok", true}, {"value", value}};
  }

  fs::path home_;
};

TEST_F(SkinCommands, CustomSkinLivesAndDiesWithItsAccount) {
  const std::string png = test::encode_png(64, 32, 7);
  const fs::path picked = home_ / "Мой скин.png";
  std::ofstream(picked, std::ios::binary) << png;
  const Json uuid{{"uuid", kSteve}};
  const test::InvokeRun run = run_script({
      command("save_account", {{"account", {{"uuid", kSteve}, {"username", "Steve"}, {"type", "offline"}}}}),
      answers(),
      command("save_account_skin", {{"uuid", kSteve}, {"skinPath", picked.string()}, {"model", "alex"}}),
      answers(),
      command("get_account_skin", uuid),
      answers(),
      command("set_account_skin_model", {{"uuid", kSteve}, {"model", "classic"}}),
      answers(),
      command("list_accounts"),
      answers(),
      command("select_skin_file"),
      answers(),
      command("export_account_skin", uuid),
      answers(),
  });
  ASSERT_EQ(run.status, 0);
  const auto answered = run.answers();
  ASSERT_EQ(answered.size(), 7u);
  const std::string data_url = "data:image/png;base64," + base64_encode(png);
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
  EXPECT_EQ(answered[3], ok("set_account_skin_model"));
  const Json listed = answered[4]["value"][0];
  EXPECT_EQ(listed["has_custom_skin"], true);
  EXPECT_EQ(listed["skin_model"], "classic");
  EXPECT_EQ(listed["skin_filename"], "Мой скин.png");
  // Without a window every dialog counts as cancelled.
  EXPECT_EQ(answered[5], ok("select_skin_file"));
  EXPECT_EQ(answered[6], ok("export_account_skin"));

  std::ifstream stored(skin_file(kSteve), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), png);
  const test::InvokeRun removed =
      run_script({command("remove_account", uuid), answers(), command("get_account_skin", uuid)});
  ASSERT_EQ(removed.status, 0);
  EXPECT_FALSE(fs::exists(skin_file(kSteve)));
  EXPECT_EQ(removed.answers().at(1), ok("get_account_skin"));

  const test::InvokeRun refused = run_script({command("delete_account_skin", {{"uuid", "not-a-uuid"}})});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.answers().at(0)["error"], "Недопустимый идентификатор аккаунта");
}

TEST_F(SkinCommands, ElybySkinPreviewThroughTheTestInternet) {
  test::TestInternet internet;
  const std::string png = test::encode_png(64, 64, 8);
  const std::string stored = "/storage/skins/0123456789abcdef0123456789abcdef.png";
  internet.route("https://skinsystem.ely.by/skins/Ely_Player.png", test::Route::redirect("http://ely.by" + stored));
  internet.route("https://ely.by" + stored, test::Route::text(png));
  const std::string uuid = "bbbbbbbb-0000-4000-8000-000000000002";
  const test::InvokeRun run = run_script(
      {command("save_account", {{"account", {{"uuid", uuid}, {"username", "Ely_Player"}, {"type", "elyby"}}}}),
       answers(), command("get_account_skin", {{"uuid", uuid}})},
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

}  // namespace
}  // namespace qv
