#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/json.h"
#include "optifine_fixture.h"
#include "test_certificates.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Every line qv-invoke printed for one command, its HTTPS sent to the test internet.
std::vector<Json> invoke(const test::TestInternet& internet, const fs::path& home, const std::string& command,
                         const Json& args) {
  const std::string line = "HOME=" + quote(home.string()) + " XDG_DATA_HOME=" + quote((home / "data").string()) + " " +
                           QV_INVOKE_PATH + " --connect-to " + internet.address() + " --ca-file " +
                           quote(test::test_certificates().ca_file) + " " + command + " " + quote(args.dump()) +
                           " 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  std::vector<Json> lines;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    auto parsed = parse_json_strict(std::string_view(out).substr(start, end - start));
    EXPECT_TRUE(parsed) << out;
    if (parsed) lines.push_back(*parsed);
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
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
  std::vector<Json> events(lines.begin(), lines.end() - 1);
  EXPECT_EQ(events, (std::vector<Json>{
                        {{"event", "download-status"}, {"payload", {{"status", "Скачивание OptiFine с официального сайта..."}}}},
                        {{"event", "download-status"}, {"payload", {{"status", "Установка OptiFine..."}}}},
                        {{"event", "optifine-stage"}, {"payload", {{"stage", "patching"}}}},
                    }));

  EXPECT_EQ(test::read_file(game / "libraries/optifine/OptiFine/1.20.1_HD_U_I6/OptiFine-1.20.1_HD_U_I6.jar"), installer);
  const Json profile = *parse_json_strict(test::read_file(game / "versions/1.20.1/optifine.json"));
  EXPECT_EQ(profile["id"], "1.20.1-OptiFine");
  EXPECT_EQ(profile["libraries"].back()["name"], "optifine:OptiFine:1.20.1_HD_U_I6");

  const std::vector<Json> again = invoke(internet, temp.path(), "install_optifine", args);
  EXPECT_EQ(again.back(), (Json{{"command", "install_optifine"}, {"ok", false},
                                {"error", "OptiFine is already installed for this version"}}));
}

}  // namespace
}  // namespace qv
