/*
 * Installs each loader kind through download_version: Forge for 1.20.1 and 1.12.2, and NeoForge
 * for 1.21.1. For each case the test internet serves a small vanilla version, the libraries named
 * in the loader's version and install-profile fixtures, and a fake installer jar packing both
 * documents; a Java of the required major version is planted first. It checks the status sequence,
 * that every served library landed on disk, the loader's marker file, the installer log, and that
 * no launcher_profiles.json is left behind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/json.h"
#include "forge_fixture.h"
#include "qv_invoke_run.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

// qv-invoke's JSON lines for one command, its HTTPS sent to the test internet.
std::pair<int, std::vector<Json>> invoke(const test::TestInternet& internet, const std::string& command,
                                         const Json& args) {
  // Returns the exit status together with every JSON line, events included, not only the answers.
  std::vector<std::string> options = test::test_internet_options(internet);
  options.insert(options.end(), {command, args.dump()});
  test::InvokeRun run = test::run_qv_invoke(QV_INVOKE_PATH, options);
  return {run.status, run.lines};
}

// loader_key is the command argument that selects the loader; marker is the file written under
// versions/<game_version>, and marker_key holds the loader version inside it.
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
    // Each case has its own test internet and scratch folder, and the trace labels its failures by
    // name.
    SCOPED_TRACE(c.name);
    test::TestInternet internet;
    test::ScratchDir root;
    const stdfs::path game_dir = root.path() / "game";
    const std::string metadata_url = test::serve_small_version(internet, c.game_version, c.java_major);
    Json version = test::fixture_document(c.version_fixture);
    Json install_profile = test::fixture_document(c.install_profile_fixture);
    auto files = test::serve_loader_libraries(internet, version);
    // Libraries from both documents are collected, so the check below covers everything either one
    // names.
    for (auto& file : test::serve_loader_libraries(internet, install_profile)) files.push_back(file);
    // The script given to the fake installer is what the log check at the end expects to find
    // under its STDERR header.
    internet.route(c.installer_url,
                   test::Route::text(test::installer_jar(
                       "stderr installing\nexit 0\n",
                       {{"version.json", version.dump()}, {"install_profile.json", install_profile.dump()}})));
    // The planted Java's major version follows the case: 17, 8 or 21.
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
    // Six statuses at least: the two checked at the start and the four checked at the end.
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
    // The log name is the marker name without its 5-character ".json": "forge.json" gives
    // "forge_install.log".
    const std::string log = test::read_file(game_dir / (c.marker.substr(0, c.marker.size() - 5) + "_install.log"));
    // The installer must have been run with --installClient and the game folder as its arguments.
    EXPECT_TRUE(log.starts_with("=== STDOUT ===\nargs=--installClient " + game_dir.string() + "\n")) << log;
    EXPECT_TRUE(log.ends_with("\n=== STDERR ===\ninstalling\n")) << log;
    EXPECT_FALSE(stdfs::exists(game_dir / "launcher_profiles.json"));
  }
}

}  // namespace
}  // namespace qv
