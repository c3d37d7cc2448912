
/*
 * Checks the download_version command end to end against a test internet that serves a 1.20.1
 * version. It covers the order of status and progress events, the files written, a second run that
 * only re-checks files, error texts for a bad digest, a cut-off body and a redirect, and the
 * refusal of a second install into the same game folder, whether from one script or from two
 * processes. hidden_files looks for dot-named leftovers after each run, and each fixture works in
 * its own temporary root that TearDown removes.
 */
#include <algorithm>
#include <cstdio>
#include <future>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "core/json.h"
#include "install_fixture.h"
#include "qv_invoke_run.h"
#include "test_internet.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

using test::InvokeRun;

// qv-invoke with its HTTPS sent to the test internet; `tail` is the command and its
// arguments, or --script and a file.
InvokeRun invoke(const test::TestInternet& internet, const std::vector<std::string>& tail) {
  // The test-internet options come first, then the caller's command or --script arguments.
  std::vector<std::string> args = test::test_internet_options(internet);
  args.insert(args.end(), tail.begin(), tail.end());
  return test::run_qv_invoke(QV_INVOKE_PATH, args);
}

// Hidden names left anywhere but the launcher's own folder, which holds the install lock.
std::vector<std::string> hidden_files(const stdfs::path& root) {
  std::vector<std::string> hidden;
  // Only the .quorvane folder itself is excluded: the iterator still walks into it, so a dot-named
  // file inside it would be listed. root must exist, because the iterator's constructor throws
  // otherwise.
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().starts_with(".") && entry.path() != root / ".quorvane") {
      hidden.push_back(entry.path().string());
    }
  }
  return hidden;
}

class DownloadVersionE2E : public ::testing::Test {
 protected:
  test::TestInternet internet;
  // Declared after internet, so it is initialised after the test internet it registers routes on.
  test::ServedVersion served = test::serve_version_1_20_1(internet);
  // The process id in the name keeps concurrent test processes from sharing a root.
  stdfs::path root = stdfs::temp_directory_path() / ("qv-download-e2e-" + std::to_string(::getpid()));

  void TearDown() override { stdfs::remove_all(root); }

  // fabricLoader is added only when a loader version is given, so the default call asks for
  // vanilla.
  Json args(const stdfs::path& game_dir, std::optional<std::string> fabric = std::nullopt) const {
    Json value = {{"versionId", "1.20.1"}, {"versionUrl", served.metadata_url}, {"gameDir", game_dir.string()}};
    if (fabric) value["fabricLoader"] = *fabric;
    return value;
  }
};

TEST_F(DownloadVersionE2E, InstallsVanillaThenRepeatsWithoutFileRequests) {
  const stdfs::path game_dir = root / "vanilla";
  const InvokeRun run = invoke(internet, {"download_version", args(game_dir).dump()});
  ASSERT_EQ(run.status, 0) << run.lines.back().dump();

  // Statuses first and last, every file's progress between, in count order.
  const auto progress = run.events("download-progress");
  std::vector<std::string> order;
  for (const Json& line : run.lines) {
    if (line.contains("event") && line["event"] == "download-status") order.push_back(line["payload"]["status"]);
  }
  // The middle status carries the file count, so 40 progress events must go with "Downloading 40
  // files...".
  EXPECT_EQ(order, (std::vector<std::string>{"Fetching version metadata...",
                                             "Downloading " + std::to_string(progress.size()) + " files...",
                                             "Download complete!"}));
  EXPECT_EQ(run.lines[1]["payload"]["status"], order[1]);
  EXPECT_EQ(run.lines[run.lines.size() - 2]["payload"]["status"], "Download complete!");
  EXPECT_EQ(run.lines.back(), (Json{{"command", "download_version"}, {"ok", true}, {"value", nullptr}}));
  // files_done must rise by one with each event, from 1 to the total.
  for (std::size_t i = 0; i < progress.size(); ++i) ASSERT_EQ(progress[i]["files_done"], i + 1);

  for (const auto& relative : served.files) ASSERT_TRUE(stdfs::is_regular_file(game_dir / relative)) << relative;
  EXPECT_TRUE(stdfs::is_regular_file(game_dir / "versions/1.20.1/1.20.1.json"));
  EXPECT_TRUE(stdfs::is_regular_file(game_dir / "versions/1.20.1/vanilla.json"));
  EXPECT_TRUE(hidden_files(game_dir).empty());

  const auto before = internet.requests().size();
  const InvokeRun again = invoke(internet, {"download_version", args(game_dir).dump()});
  ASSERT_EQ(again.status, 0);
  // A repeat run fetches only the metadata and the asset index; every file is checked on disk and
  // reported as "verified".
  EXPECT_EQ(internet.requests().size(), before + 2) << "only the metadata and the asset index";
  for (const Json& payload : again.events("download-progress")) ASSERT_EQ(payload["status"], "verified");
}

TEST_F(DownloadVersionE2E, InstallsFabric) {
  const stdfs::path game_dir = root / "fabric";
  const InvokeRun run = invoke(internet, {"download_version", args(game_dir, "0.14.21").dump()});
  ASSERT_EQ(run.status, 0) << run.lines.back().dump();
  // With a loader requested, the second status is the loader's metadata fetch.
  EXPECT_EQ(run.events("download-status")[1]["status"], "Fetching Fabric metadata...");
  for (const auto& relative : served.fabric_files) EXPECT_TRUE(stdfs::is_regular_file(game_dir / relative)) << relative;
  std::ifstream marker(game_dir / "versions/1.20.1/fabric.json");
  const Json profile = Json::parse(marker);
  // The profile written to fabric.json must name the loader's launch class.
  EXPECT_EQ(profile["mainClass"], "net.fabricmc.loader.impl.launch.knot.KnotClient");
}

TEST_F(DownloadVersionE2E, FailuresAnswerWithTheirTextAndLeaveNoPartialFile) {
  // Asset URLs use the first two characters of the hash as a folder, so a hash "ab12…" is served
  // at ".../ab/ab12…".
  const std::string asset_hash = served.asset_index["objects"]["minecraft/sounds/ambient/cave/cave1.ogg"]["hash"];
  const std::string asset_url = "https://resources.download.minecraft.net/" + asset_hash.substr(0, 2) + "/" + asset_hash;
  const std::string client_url = served.metadata["downloads"]["client"]["url"];
  // Gives the redirect target an answer; the expected error names the 302 itself, so the body from
  // the other host is never used.
  internet.route("https://evil.example.com/c.jar", test::Route::text("evil"));
  struct Case {
    const char* name;
    std::string url;
    test::Route route;
    std::string error_start;
  } cases[] = {
      {"wrong digest", asset_url, test::Route::text("tampered"),
       "Download error: SHA1 mismatch for " + asset_hash + ": expected " + asset_hash + ", got "},
      {"cut short", client_url, test::Route{.body = test::generated_body("client"), .drop_after = 5}, "Network error: "},
      {"untrusted redirect", client_url, test::Route::redirect("https://evil.example.com/c.jar"),
       "Download error: HTTP 302 Found error downloading 1.20.1.jar: "},
  };
  for (auto& c : cases) {
    // Each case gets its own game folder, named after the case, so leftovers from one case cannot
    // hide another's.
    const stdfs::path game_dir = root / c.name;
    internet.route(c.url, c.route);
    const InvokeRun run = invoke(internet, {"download_version", args(game_dir).dump()});
    EXPECT_EQ(run.status, 1) << c.name;
    ASSERT_FALSE(run.answers().empty()) << c.name;
    const std::string error = run.answers().back()["error"];
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.name << ": " << error;
    EXPECT_TRUE(hidden_files(game_dir).empty()) << c.name;
    // vanilla.json appears only after a successful install, so its absence shows the run stopped
    // before completing.
    EXPECT_FALSE(stdfs::exists(game_dir / "versions/1.20.1/vanilla.json")) << c.name;
  }
  // Neither the tampered object nor the truncated client jar may be left at its final path.
  EXPECT_FALSE(stdfs::exists(root / "wrong digest/assets/objects" / asset_hash.substr(0, 2) / asset_hash));
  EXPECT_FALSE(stdfs::exists(root / "cut short/versions/1.20.1/1.20.1.jar"));
}

TEST_F(DownloadVersionE2E, SecondInstallOfOneGameDirectoryFailsWhileTheFirstRuns) {
  // Delaying the metadata keeps the first install running while the second starts.
  internet.route(served.metadata_url, test::Route{.body = served.metadata.dump(), .head_delay = 1000ms});
  const stdfs::path game_dir = root / "shared";
  stdfs::create_directories(root);
  const stdfs::path script = root / "two.jsonl";
  const Json command = {{"cmd", "download_version"}, {"args", args(game_dir)}};
  std::ofstream(script) << command.dump() << "\n" << command.dump() << "\n";
  const InvokeRun run = invoke(internet, {"--script", script.string()});
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 2u);
  // The refusal is the first answer because the second command is refused at once, while the first
  // is still waiting on the delayed metadata.
  EXPECT_EQ(answers[0]["error"],
            "Download error: Another Minecraft version is already being installed in this game directory");
  EXPECT_EQ(answers[1]["ok"], true);
}

// Two launcher processes: the one that comes second is refused while the first
// runs, and the first finishes undisturbed.
TEST_F(DownloadVersionE2E, TwoProcessesInstallingIntoOneGameDirectory) {
  internet.route(served.metadata_url, test::Route{.body = served.metadata.dump(), .head_delay = 1000ms});
  const stdfs::path game_dir = root / "shared";
  const std::string arguments = args(game_dir).dump();
  auto first = std::async(std::launch::async, [&] { return invoke(internet, {"download_version", arguments}); });
  auto second = std::async(std::launch::async, [&] { return invoke(internet, {"download_version", arguments}); });
  std::vector<Json> answers;
  for (auto* run : {&first, &second}) {
    const auto found = run->get().answers();
    ASSERT_EQ(found.size(), 1u);
    answers.push_back(found[0]);
  }
  // Sorting on ok puts the refusal first, whichever process lost the race.
  std::ranges::sort(answers, {}, [](const Json& answer) { return answer["ok"].get<bool>(); });
  EXPECT_EQ(answers[0]["error"],
            "Download error: Another Minecraft version is already being installed in this game directory");
  EXPECT_EQ(answers[1]["ok"], true) << answers[1].dump();
  EXPECT_TRUE(stdfs::is_regular_file(game_dir / "versions/1.20.1/vanilla.json"));
  EXPECT_TRUE(hidden_files(game_dir).empty());
}

}  // namespace
}  // namespace qv
