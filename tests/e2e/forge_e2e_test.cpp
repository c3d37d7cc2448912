#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "core/json.h"
#include "forge_fixture.h"
#include "test_certificates.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

std::string quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// qv-invoke's JSON lines for one command, its HTTPS sent to the test internet.
std::pair<int, std::vector<Json>> invoke(const test::TestInternet& internet, const std::string& command,
                                         const Json& args) {
  const std::string line = std::string(QV_INVOKE_PATH) + " --connect-to " + internet.address() + " --ca-file " +
                           quote(test::test_certificates().ca_file) + " " + command + " " + quote(args.dump()) +
                           " 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = WEXITSTATUS(::pclose(pipe));
  std::vector<Json> lines;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    lines.push_back(Json::parse(out.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {status, lines};
}

struct LoaderCase {
  const char* name;
  std::string game_version;
  std::uint32_t java_major;
  std::string version_fixture;
  std::string install_profile_fixture;
  std::string installer_url;
  std::string loader_key;
  std::string loader_version;
  std::string label;
  std::string marker;
  std::string marker_key;
};

// The real loader documents packed with the fake installer, installed end to end.
TEST(ForgeE2E, EachLoaderKindInstallsThroughTheDispatcher) {
  const LoaderCase cases[] = {
      {"forge 1.20.1", "1.20.1", 17, "forge/1.20.1-47.4.10.version.json", "forge/1.20.1-47.4.10.install_profile.json",
       "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.4.10/forge-1.20.1-47.4.10-installer.jar",
       "forgeVersion", "47.4.10", "Forge", "forge.json", "_forge_version"},
      {"forge 1.12.2", "1.12.2", 8, "forge/1.12.2-14.23.5.2859.version.json",
       "forge/1.12.2-14.23.5.2859.install_profile.json",
       "https://maven.minecraftforge.net/net/minecraftforge/forge/1.12.2-14.23.5.2859/"
       "forge-1.12.2-14.23.5.2859-installer.jar",
       "forgeVersion", "14.23.5.2859", "Forge", "forge.json", "_forge_version"},
      {"neoforge", "1.21.1", 21, "neoforge/21.1.248.version.json", "neoforge/21.1.248.install_profile.json",
       "https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.248/neoforge-21.1.248-installer.jar",
       "neoforgeVersion", "21.1.248", "NeoForge", "neoforge.json", "_neoforge_version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestInternet internet;
    test::ScratchDir root;
    const stdfs::path game_dir = root.path() / "game";
    const std::string metadata_url = test::serve_small_version(internet, c.game_version, c.java_major);
    Json version = test::fixture_document(c.version_fixture);
    Json install_profile = test::fixture_document(c.install_profile_fixture);
    auto files = test::serve_loader_libraries(internet, version);
    for (auto& file : test::serve_loader_libraries(internet, install_profile)) files.push_back(file);
    internet.route(c.installer_url,
                   test::Route::text(test::installer_jar(
                       "stderr installing\nexit 0\n",
                       {{"version.json", version.dump()}, {"install_profile.json", install_profile.dump()}})));
    test::plant_java(game_dir, c.java_major);

    const Json args = {{"versionId", c.game_version},
                       {"versionUrl", metadata_url},
                       {"gameDir", game_dir.string()},
                       {c.loader_key, c.loader_version}};
    const auto [status, lines] = invoke(internet, "download_version", args);
    ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines.back().dump());
    EXPECT_EQ(lines.back(), (Json{{"command", "download_version"}, {"ok", true}, {"value", nullptr}}));
    std::vector<std::string> statuses;
    for (const Json& line : lines) {
      if (line.value("event", "") == "download-status") statuses.push_back(line["payload"]["status"]);
    }
    ASSERT_GE(statuses.size(), 6u);
    EXPECT_EQ(statuses[1], "Fetching " + c.label + " metadata...");
    EXPECT_EQ(std::vector<std::string>(statuses.end() - 4, statuses.end()),
              (std::vector<std::string>{"Installing " + c.label + " (this may take 1-2 minutes)...",
                                        "Running " + c.label + " installer (may take 1-2 minutes)...",
                                        c.label + " installation complete!", "Download complete!"}));

    for (const auto& file : files) EXPECT_TRUE(stdfs::is_regular_file(game_dir / file)) << file;
    const Json marker = Json::parse(test::read_file(game_dir / "versions" / c.game_version / c.marker));
    EXPECT_EQ(marker[c.marker_key], c.loader_version);
    EXPECT_EQ(marker["mainClass"], version["mainClass"]);
    EXPECT_EQ(marker["id"], c.game_version);
    const std::string log = test::read_file(game_dir / (c.marker.substr(0, c.marker.size() - 5) + "_install.log"));
    EXPECT_TRUE(log.starts_with("=== STDOUT ===\nargs=--installClient " + game_dir.string() + "\n")) << log;
    EXPECT_TRUE(log.ends_with("\n=== STDERR ===\ninstalling\n")) << log;
    EXPECT_FALSE(stdfs::exists(game_dir / "launcher_profiles.json"));
  }
}

}  // namespace
}  // namespace qv
