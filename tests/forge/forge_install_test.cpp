/*
 * End-to-end tests of installing Forge on top of a small vanilla version. Each test serves the
 * vanilla metadata, the loader libraries and an installer jar whose scripted behaviour is chosen
 * per case. It then calls install_version and checks the status events, forge_install.log, the
 * version files and what is left in the game directory. The ForgeInstall fixture re-routes the
 * installer URL and clears recorded events on every install call, so one test can install several
 * times. Files such as the patched client and forge.json persist between those calls unless a test
 * removes them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "download/install_version.h"
#include "download/installer_launcher_profiles.h"
#include "download/installer_run.h"
#include "forge_fixture.h"
#include "recording_sink.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

const std::string forge_url =
    "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.4.10/forge-1.20.1-47.4.10-installer.jar";
const std::string patched_client = "libraries/net/minecraftforge/forge/1.20.1-47.4.10/forge-1.20.1-47.4.10-client.jar";

// Collects the "status" field of every recorded download-status event, in emission order, so tests
// can compare the sequence of progress texts.
std::vector<std::string> statuses(const test::RecordingSink& sink) {
  std::vector<std::string> texts;
  for (const Json& payload : sink.payloads("download-status")) texts.push_back(payload["status"]);
  return texts;
}

// Lists dot-named entries of the game directory other than .quorvane. Tests expect the list to be
// empty after an install, which means no backup or temporary file was left behind.
std::vector<std::string> hidden_names(const stdfs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".") && name != ".quorvane") names.push_back(name);
  }
  return names;
}

// Forge 1.20.1 over a small vanilla version: the real version.json and
// install_profile.json, packed with the fake installer of each case.
class ForgeInstall : public ::testing::Test {
 protected:
  test::TestInternet internet;
  // Java major 17 is served with the vanilla metadata and planted in SetUp. The last test
  // reassigns this URL with major 99 so that no planted Java matches.
  std::string metadata_url = test::serve_small_version(internet, "1.20.1", 17);
  Json version = test::fixture_document("forge/1.20.1-47.4.10.version.json");
  Json install_profile = test::fixture_document("forge/1.20.1-47.4.10.install_profile.json");
  test::ScratchDir root;
  stdfs::path game_dir = root.path() / "game";
  test::RecordingSink events;

  void SetUp() override {
    // Both documents list libraries, and each set is routed so the download step can fetch them.
    test::serve_loader_libraries(internet, version);
    test::serve_loader_libraries(internet, install_profile);
    test::plant_java(game_dir, 17);
  }

  // The installer route is replaced on every call, so the latest behaviour script wins. Events are
  // cleared first so statuses() sees only this install, and metadata_url is read at call time.
  Result<void> install(const std::string& behaviour) {
    internet.route(
        forge_url,
        test::Route::text(test::installer_jar(
            behaviour, {{"version.json", version.dump()}, {"install_profile.json", install_profile.dump()}})));
    events.clear();
    return install_version({.version_id = "1.20.1",
                            .version_url = metadata_url,
                            .game_dir = game_dir.string(),
                            .fabric_loader = std::nullopt,
                            .forge_version = "47.4.10",
                            .neoforge_version = std::nullopt},
                           events);
  }

  std::string log() const { return test::read_file(game_dir / "forge_install.log"); }
};

TEST_F(ForgeInstall, CleanExitRunsTheInstallerOnceAndWritesTheMarker) {
  auto installed = install("stderr working\nexit 0\n");
  ASSERT_TRUE(installed) << installed.error().display();
  const auto texts = statuses(events);
  // At least seven statuses are required so that texts[1] and the last four can be indexed.
  ASSERT_GE(texts.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 4, texts.end()),
            (std::vector<std::string>{"Installing Forge (this may take 1-2 minutes)...",
                                      "Running Forge installer (may take 1-2 minutes)...",
                                      "Forge installation complete!", "Download complete!"}));
  EXPECT_EQ(texts[1], "Fetching Forge metadata...");

  const std::string gd = game_dir.string();
  // The scripted installer reports its arguments, working directory, stdin and the
  // launcher_profiles.json it found. A profiles line equal to the template shows the template was
  // in place during the run.
  const std::string expected_report = "args=--installClient " + gd + "\ncwd=" + gd +
                                      "\nstdin=-1\nprofiles=" + std::string(launcher_profiles_template) +
                                      "\n=== end of report ===\n";
  EXPECT_EQ(log(), "=== STDOUT ===\n" + expected_report + "\n=== STDERR ===\nworking\n");
  // No launcher_profiles.json existed before the install, so none is left after, even though the
  // template was written for the run.
  EXPECT_FALSE(stdfs::exists(game_dir / "launcher_profiles.json"));
  EXPECT_TRUE(hidden_names(game_dir).empty());

  // The merged profile is written as forge.json beside vanilla.json and carries the loader version
  // and the Forge mainClass, while vanilla.json gets no marker.
  const Json marker = Json::parse(test::read_file(game_dir / "versions/1.20.1/forge.json"));
  EXPECT_EQ(marker["_forge_version"], "47.4.10");
  EXPECT_EQ(marker["mainClass"], version["mainClass"]);
  EXPECT_FALSE(Json::parse(test::read_file(game_dir / "versions/1.20.1/vanilla.json")).contains("_forge_version"));
  // Every install-profile library must have been downloaded under libraries/ at its artifact path.
  for (const Json& library : install_profile["libraries"]) {
    EXPECT_TRUE(
        stdfs::is_regular_file(game_dir / "libraries" / library["downloads"]["artifact"]["path"].get<std::string>()));
  }
}

TEST_F(ForgeInstall, ExitCodesDecideByThePatchedClient) {
  const std::string gd = game_dir.string();
  // Case 1 exits 1 but has written the patched client, so it still succeeds. Case 2 shows that
  // only the last three stderr lines reach the message. Case 3 has no stderr, leaving the message
  // ending in "| ". Case 4 dies by signal 9, which is reported as exit code -9.
  struct Case {
    std::string behaviour;
    std::string error;  // empty: success with the last status text
    std::string last_status;
  } cases[] = {
      {"patch " + patched_client + "\nexit 1\n", "", "Forge installation complete (profile registration skipped)."},
      {"stderr first\nstderr second\nstderr third\nstderr fourth\nexit 2\n",
       "Download error: Forge installer failed (exit code: 2). Log: " + gd +
           "/forge_install.log | second | third | fourth",
       ""},
      {"exit 3\n", "Download error: Forge installer failed (exit code: 3). Log: " + gd + "/forge_install.log | ", ""},
      {"stderr dying\nkill 9\n",
       "Download error: Forge installer failed (exit code: -9). Log: " + gd + "/forge_install.log | dying", ""},
  };
  for (const auto& c : cases) {
    // Clearing the patched client and versions before each case matters for two reasons. It keeps
    // a client from an earlier case from making the installer be skipped, and it keeps an earlier
    // forge.json from hiding a failure.
    stdfs::remove_all(game_dir / "libraries/net/minecraftforge/forge/1.20.1-47.4.10");
    stdfs::remove_all(game_dir / "versions");
    auto installed = install(c.behaviour);
    if (c.error.empty()) {
      ASSERT_TRUE(installed) << c.behaviour << installed.error().display();
      // end()[-2] is the status just before the closing "Download complete!".
      EXPECT_EQ(statuses(events).end()[-2], c.last_status);
      EXPECT_TRUE(stdfs::exists(game_dir / "versions/1.20.1/forge.json"));
    } else {
      ASSERT_FALSE(installed) << c.behaviour;
      EXPECT_EQ(installed.error().display(), c.error);
      EXPECT_FALSE(stdfs::exists(game_dir / "versions/1.20.1/forge.json"));
      // A failed run keeps the vanilla document but writes no forge.json. The last status is the
      // one announcing the run, so no completion text follows it.
      EXPECT_TRUE(stdfs::exists(game_dir / "versions/1.20.1/vanilla.json"));
      EXPECT_EQ(statuses(events).back(), "Running Forge installer (may take 1-2 minutes)...");
    }
    EXPECT_TRUE(hidden_names(game_dir).empty()) << c.behaviour;
  }
}

TEST_F(ForgeInstall, CompletePatchedClientSkipsTheInstaller) {
  // A zip is planted at the patched client path before the install. The script exits 5, which
  // would fail the install if it ran, so success and the missing log show the installer was
  // skipped.
  test::write_file(game_dir / patched_client, test::installer_jar("", {}));
  auto installed = install("exit 5\n");
  ASSERT_TRUE(installed) << installed.error().display();
  const auto texts = statuses(events);
  EXPECT_EQ(texts.end()[-2].substr(0, 12), "Downloading ");
  EXPECT_EQ(texts.back(), "Download complete!");
  EXPECT_FALSE(stdfs::exists(game_dir / "forge_install.log"));
  EXPECT_TRUE(stdfs::exists(game_dir / "versions/1.20.1/forge.json"));
}

TEST_F(ForgeInstall, OutputPastEightMebibytesKeepsItsTail) {
  // 9,000,000 bytes exceeds eight mebibytes (8,388,608 bytes), so the kept tail is cut and the
  // truncation marker appears.
  auto installed = install("flood 9000000\nexit 0\n");
  ASSERT_TRUE(installed) << installed.error().display();
  const std::string text = log();
  const std::string marker = "=== STDOUT ===\n" + std::string(installer_output_truncated);
  ASSERT_TRUE(text.starts_with(marker));
  const std::size_t stderr_at = text.find("\n=== STDERR ===\n");
  ASSERT_NE(stderr_at, std::string::npos);
  // The stdout section holds exactly installer_output_keep bytes after the marker.
  EXPECT_EQ(stderr_at - marker.size(), installer_output_keep);
  // 16 is the length of "\n=== STDERR ===\n". The expected last byte works out as (9,000,000 - 1)
  // % 26 = 21, which is 'v'.
  const std::string stderr_section = text.substr(stderr_at + 16);
  ASSERT_EQ(stderr_section.size(), installer_output_truncated.size() + installer_output_keep);
  // The flood's pattern runs on to its last byte: 'a' + (9,000,000 - 1) % 26.
  EXPECT_EQ(stderr_section.back(), char('a' + (9'000'000 - 1) % 26));
}

TEST_F(ForgeInstall, LauncherProfilesSurviveWhateverTheInstallerDoes) {
  const std::string user = "{\"profiles\": {\"user\": {\"name\": \"mine\"}}}";
  // One action rewrites the file and the other replaces it. Either way the user's bytes must come
  // back and no backup may remain.
  for (const char* action : {"profiles-rewrite", "profiles-replace"}) {
    test::write_file(game_dir / "launcher_profiles.json", user);
    auto installed = install(std::string(action) + "\nexit 0\n");
    ASSERT_TRUE(installed) << action << ": " << installed.error().display();
    EXPECT_EQ(test::read_file(game_dir / "launcher_profiles.json"), user) << action;
    EXPECT_TRUE(hidden_names(game_dir).empty()) << action;
  }
  stdfs::remove(game_dir / "launcher_profiles.json");
  // With no user file beforehand, the install leaves no launcher_profiles.json even though the
  // script rewrote one.
  auto absent = install("profiles-rewrite\nexit 0\n");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(stdfs::exists(game_dir / "launcher_profiles.json"));

  // A folder left in its place: the user's file stays under its backup name.
  test::write_file(game_dir / "launcher_profiles.json", user);
  // The earlier installs wrote forge.json, so versions is cleared to make the check below show
  // that this failing install wrote none.
  stdfs::remove_all(game_dir / "versions");
  // The script leaves a directory where the file was. The install then fails with a nested
  // message, and the user's backup survives as the single hidden entry.
  auto folder = install("profiles-directory\nexit 0\n");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(),
            "Download error: Forge installer completed, but launcher_profiles.json could not be restored: "
            "Download error: Installer replaced launcher_profiles.json with a directory");
  const auto left = hidden_names(game_dir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".launcher_profiles.")) << left[0];
  EXPECT_EQ(test::read_file(game_dir / left[0]), user);
  EXPECT_FALSE(stdfs::exists(game_dir / "versions/1.20.1/forge.json"));
}

TEST_F(ForgeInstall, RefusalsBeforeTheInstallerStartsLeaveNoInstallerFile) {
  // A directory at launcher_profiles.json is refused before the installer runs, so no log exists
  // and no hidden file is created.
  stdfs::create_directories(game_dir / "launcher_profiles.json");
  auto refused = install("exit 0\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Download error: launcher_profiles.json is not a regular file");
  EXPECT_TRUE(hidden_names(game_dir).empty());
  EXPECT_FALSE(stdfs::exists(game_dir / "forge_install.log"));
  stdfs::remove(game_dir / "launcher_profiles.json");

  // No Java of the version's major anywhere: the runtime service has none either.
  stdfs::remove_all(game_dir / ".quorvane");
  metadata_url = test::serve_small_version(internet, "1.20.1", 99);
  auto no_java = install("exit 0\n");
  ASSERT_FALSE(no_java);
  EXPECT_TRUE(no_java.error().display().starts_with("Launch error: Java not found for Forge installation: "))
      << no_java.error().display();
  EXPECT_TRUE(hidden_names(game_dir).empty());
}

}  // namespace
}  // namespace qv
