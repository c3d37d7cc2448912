/*
 * Runs the install_optifine command through qv-invoke against a vanilla 1.20.1 game and a test
 * copy of the OptiFine site. It checks that the answer comes as the last printed line, with the
 * three progress events before it in order. It checks that the installer is stored byte for byte
 * as a library and that an optifine.json profile is written. A second install of the same version
 * is refused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/json.h"
#include "optifine_fixture.h"
#include "qv_invoke_run.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Every line qv-invoke printed for one command, its HTTPS sent to the test internet.
std::vector<Json> invoke(const test::TestInternet& internet, const fs::path& home, const std::string& command,
                         const Json& args) {
  // Unlike the sign-in helper, this one returns every printed line, events and the final answer
  // alike, and checks neither the count nor the exit status.
  std::vector<std::string> options = test::test_internet_options(internet);
  options.insert(options.end(), {command, args.dump()});
  return test::run_qv_invoke(QV_INVOKE_PATH, options, test::home_environment(home)).lines;
}

TEST(OptiFineCommand, InstallsThroughTheDispatcher) {
  test::TestInternet internet;
  test::TempDir temp;
  const fs::path game = temp.path() / "game";
  test::install_vanilla(game, "1.20.1");
  const std::string installer = test::patcher_installer("1.20.1", true);
  test::serve_optifine_site(internet, "OptiFine_1.20.1_HD_U_I6.jar", test::Route{.body = installer});

  const Json args = {{"gameDir", game.string()}, {"versionId", "1.20.1"}};
  const std::vector<Json> lines = invoke(internet, temp.path(), "install_optifine", args);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), (Json{{"command", "install_optifine"}, {"ok", true}, {"value", true}}));
  // Every line but the last is an event; the last one is the command's answer.
  std::vector<Json> events(lines.begin(), lines.end() - 1);
  EXPECT_EQ(events, (std::vector<Json>{
                        {{"event", "download-status"}, {"payload", {{"status", "Скачивание OptiFine с официального сайта..."}}}},
                        {{"event", "download-status"}, {"payload", {{"status", "Установка OptiFine..."}}}},
                        {{"event", "optifine-stage"}, {"payload", {{"stage", "patching"}}}},
                    }));

  EXPECT_EQ(test::read_file(game / "libraries/optifine/OptiFine/1.20.1_HD_U_I6/OptiFine-1.20.1_HD_U_I6.jar"), installer);
  // The profile is expected to be strictly valid JSON, and it is dereferenced without a check.
  const Json profile = *parse_json_strict(test::read_file(game / "versions/1.20.1/optifine.json"));
  EXPECT_EQ(profile["id"], "1.20.1-OptiFine");
  EXPECT_EQ(profile["libraries"].back()["name"], "optifine:OptiFine:1.20.1_HD_U_I6");

  // Same arguments again: the installed profile must now make the command refuse.
  const std::vector<Json> again = invoke(internet, temp.path(), "install_optifine", args);
  EXPECT_EQ(again.back(), (Json{{"command", "install_optifine"}, {"ok", false},
                                {"error", "OptiFine is already installed for this version"}}));
}

}  // namespace
}  // namespace qv
