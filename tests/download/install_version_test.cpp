/*
 * Runs install_version end to end against a fake internet, test::TestInternet, that serves one
 * version's metadata, its files and optional Fabric loader files. Each test builds an
 * InstallRequest through the fixture's request() and installs into a temporary game directory. It
 * then checks the files written, the requests made and the events that a RecordingSink captured.
 * Routes can be replaced per URL to inject tampered bodies, redirects, dropped connections or
 * delayed answers. TearDown removes the whole temporary root after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <thread>

#include "download/install_version.h"
#include "download/profile_file.h"
#include "install_fixture.h"
#include "recording_sink.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using test::Route;

// Reads the whole file in binary mode so byte comparisons against served bodies and profile text
// are exact. A missing file yields an empty string because the stream just fails.
std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hidden names left anywhere but the launcher's own folder, which holds the install lock.
std::vector<std::string> hidden_files(const stdfs::path& root) {
  std::vector<std::string> hidden;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    // Only `.quorvane` directly under the scanned root is exempt, so a dot-named leftover at any
    // depth, such as an unfinished download, makes the check fail.
    if (entry.path().filename().string().starts_with(".") && entry.path() != root / ".quorvane") {
      hidden.push_back(entry.path().string());
    }
  }
  return hidden;
}

class InstallVersionTest : public ::testing::Test {
 protected:
  test::TestInternet internet;
  // Declared after internet on purpose: members initialise in declaration order, and
  // serve_version_1_20_1 registers its routes on that internet.
  test::ServedVersion served = test::serve_version_1_20_1(internet);
  // The process id keeps parallel test processes apart; tests within one process share this path,
  // which TearDown clears after each of them.
  stdfs::path root = stdfs::temp_directory_path() / ("qv-install-" + std::to_string(::getpid()));
  stdfs::path game_dir = root / "game";
  test::RecordingSink events;

  void TearDown() override { stdfs::remove_all(root); }

  // Forge and NeoForge are always unset here, so a request is either vanilla or Fabric with the
  // given loader version.
  InstallRequest request(std::optional<std::string> fabric = std::nullopt) const {
    return {.version_id = "1.20.1", .version_url = served.metadata_url, .game_dir = game_dir.string(),
            .fabric_loader = std::move(fabric), .forge_version = std::nullopt, .neoforge_version = std::nullopt};
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> texts;
    // Keeps only the "status" field of each "download-status" event, in arrival order.
    for (const auto& payload : events.payloads("download-status")) texts.push_back(payload["status"]);
    return texts;
  }

  // The failure of an install whose route for `url` is replaced by `route`.
  std::string failure_with(const std::string& url, Route route) {
    // Replaced routes stay in place for later calls in the same test, so each call sees every
    // replacement made so far.
    internet.route(url, std::move(route));
    auto result = install_version(request(), events);
    // Returns "ok" on success so a comparison with an expected error text fails visibly instead of
    // reading the error of a successful result.
    return result ? "ok" : result.error().display();
  }
};

TEST_F(InstallVersionTest, VanillaInstallThenRepeatWithoutFileRequests) {
  auto installed = install_version(request(), events);
  ASSERT_TRUE(installed) << installed.error().display();

  // Status texts in order, every progress event between the count and the end.
  const auto all = events.events();
  const auto progress = events.payloads("download-progress");
  ASSERT_EQ(statuses(), (std::vector<std::string>{"Fetching version metadata...",
                                                  fmt::format("Downloading {} files...", progress.size()),
                                                  "Download complete!"}));
  // The second event must already be a status (the file count), and the last one is the completion
  // status, so no progress event comes after "Download complete!".
  EXPECT_EQ(all[1].first, "download-status");
  EXPECT_EQ(all.back().first, "download-status");
  for (std::size_t i = 0; i < progress.size(); ++i) {
    // files_done counts up by one per event, e.g. the third progress event carries 3, so no file
    // is reported twice or skipped.
    EXPECT_EQ(progress[i]["files_done"], i + 1);
    EXPECT_EQ(progress[i]["status"], "downloading");
  }

  for (const auto& relative : served.files) EXPECT_TRUE(stdfs::is_regular_file(game_dir / relative)) << relative;
  EXPECT_EQ(read_file(game_dir / "versions/1.20.1/1.20.1.jar"), test::generated_body("client"));
  // Natives are filtered by platform: the Linux native jar must be written and the Windows one
  // must not.
  EXPECT_TRUE(stdfs::is_regular_file(game_dir / "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"));
  EXPECT_FALSE(stdfs::exists(game_dir / "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"));
  // Both profile files hold profile_file_text of the served metadata, i.e. its sorted pretty form
  // rather than the bytes that were served.
  const std::string profile_text = *profile_file_text(served.metadata);
  EXPECT_EQ(read_file(game_dir / "versions/1.20.1/1.20.1.json"), profile_text);
  EXPECT_EQ(read_file(game_dir / "versions/1.20.1/vanilla.json"), profile_text);
  // fabric.json belongs to Fabric installs only.
  EXPECT_FALSE(stdfs::exists(game_dir / "versions/1.20.1/fabric.json"));
  EXPECT_EQ(read_file(game_dir / "assets/indexes/5.json"), *profile_file_text(served.asset_index));
  // Nothing dot-named, such as a temporary download file, remains after a finished install.
  EXPECT_TRUE(hidden_files(game_dir).empty());

  // Again: only the two documents are fetched, every file is reported verified.
  const auto before = internet.requests().size();
  events.clear();
  ASSERT_TRUE(install_version(request(), events));
  // The +2 counts the two documents fetched again; every file already on disk causes no request at
  // all.
  EXPECT_EQ(internet.requests().size(), before + 2);
  const auto repeated = events.payloads("download-progress");
  // A repeat still emits one progress event per file, now with status "verified" instead of
  // "downloading".
  ASSERT_EQ(repeated.size(), progress.size());
  for (const auto& payload : repeated) EXPECT_EQ(payload["status"], "verified");
  EXPECT_EQ(statuses().back(), "Download complete!");
}

TEST_F(InstallVersionTest, FabricInstallWritesTheMergedProfileLast) {
  auto installed = install_version(request("0.14.21"), events);
  ASSERT_TRUE(installed) << installed.error().display();
  EXPECT_EQ(statuses()[0], "Fetching version metadata...");
  EXPECT_EQ(statuses()[1], "Fetching Fabric metadata...");
  // Every Fabric library file is downloaded alongside the vanilla files.
  for (const auto& relative : served.fabric_files) EXPECT_TRUE(stdfs::is_regular_file(game_dir / relative)) << relative;

  const Json fabric = Json::parse(read_file(game_dir / "versions/1.20.1/fabric.json"));
  EXPECT_EQ(fabric["mainClass"], "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(fabric["id"], "1.20.1");
  // The merged list is the vanilla libraries plus one per Fabric file, so merging drops none of
  // them.
  EXPECT_EQ(fabric["libraries"].size(), served.metadata["libraries"].size() + served.fabric_files.size());
  // vanilla.json keeps the unmerged vanilla profile next to fabric.json.
  EXPECT_EQ(read_file(game_dir / "versions/1.20.1/vanilla.json"), *profile_file_text(served.metadata));
}

TEST_F(InstallVersionTest, FailedDownloadsLeaveNoPartialFileAndNoProfile) {
  const std::string client_url = served.metadata["downloads"]["client"]["url"];
  const std::string client_sha1 = served.metadata["downloads"]["client"]["sha1"];
  // The redirect target serves the correct client body, so the redirect case below can only fail
  // because the redirect itself is refused.
  internet.route("https://evil.example.com/client.jar", Route::text(test::generated_body("client")));
  // A tampered body fails with the SHA1 expected by the metadata and the SHA1 of what actually
  // arrived.
  EXPECT_EQ(failure_with(client_url, Route::text("tampered")),
            fmt::format("Download error: SHA1 mismatch for 1.20.1.jar: expected {}, got {}", client_sha1,
                        net::digest_hex(net::DigestKind::Sha1, "tampered")));
  // The 302 is reported as an HTTP error naming the original URL, so it is not followed even to a
  // body with the right hash.
  EXPECT_EQ(failure_with(client_url, Route::redirect("https://evil.example.com/client.jar")),
            "Download error: HTTP 302 Found error downloading 1.20.1.jar: " + client_url);
  // drop_after cuts the connection partway through the body, which surfaces as a network error
  // rather than a download error.
  EXPECT_TRUE(failure_with(client_url, Route{.body = test::generated_body("client"), .drop_after = 5})
                  .starts_with("Network error: "));
  // After all three failures neither the jar nor either profile exists, so a failed download
  // leaves no partial target and no profile.
  EXPECT_FALSE(stdfs::exists(game_dir / "versions/1.20.1/1.20.1.jar"));
  EXPECT_FALSE(stdfs::exists(game_dir / "versions/1.20.1/1.20.1.json"));
  EXPECT_FALSE(stdfs::exists(game_dir / "versions/1.20.1/vanilla.json"));
  EXPECT_TRUE(hidden_files(game_dir).empty());
  const auto texts = statuses();
  // The completion status is never emitted by a failed install.
  EXPECT_EQ(std::ranges::find(texts, "Download complete!"), texts.end());
}

TEST_F(InstallVersionTest, SecondInstallOfOneGameDirectoryIsRefused) {
  // Delays the metadata answer by 500 ms, so the first install still holds the game directory when
  // the second starts after 150 ms.
  internet.route(served.metadata_url, Route{.body = served.metadata.dump(), .head_delay = 500ms});
  Result<void> first;
  std::thread running([&] {
    test::RecordingSink first_events;
    // The first install has its own sink so its events do not mix with the second one's.
    first = install_version(request(), first_events);
  });
  std::this_thread::sleep_for(150ms);
  // The second call is refused with the lock error, while the first still succeeds once its
  // delayed metadata arrives.
  auto second = install_version(request(), events);
  running.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(),
            "Download error: Another Minecraft version is already being installed in this game directory");
  EXPECT_TRUE(first) << first.error().display();
  // The lock is gone afterwards.
  EXPECT_TRUE(install_version(request(), events));
}

// A link to a folder outside, anywhere above a target, stops the install before
// anything is written through it.
TEST_F(InstallVersionTest, LinksAboveTheTargetsAreNeverWrittenThrough) {
  // A small version: a client, one library and one asset object.
  Json metadata = {{"id", "1.20.1"},
                   {"downloads", {{"client", {{"url", "https://piston-data.mojang.com/tiny/client.jar"}}}}},
                   {"libraries", Json::array({{{"downloads",
                                                {{"artifact",
                                                  {{"url", "https://libraries.minecraft.net/org/x/x.jar"},
                                                   {"path", "org/x/x.jar"}}}}}}})},
                   {"assetIndex", {{"id", "tiny"}, {"url", "https://piston-meta.mojang.com/tiny/index.json"}}}};
  test::serve_entry(internet, metadata["downloads"]["client"], "client");
  test::serve_entry(internet, metadata["libraries"][0]["downloads"]["artifact"], "library");
  const std::string object = "object";
  // Asset objects are fetched by SHA1: the first two hex characters form a folder, then the whole
  // hash follows.
  const std::string hash = net::digest_hex(net::DigestKind::Sha1, object);
  internet.route("https://resources.download.minecraft.net/" + hash.substr(0, 2) + "/" + hash, Route::text(object));
  internet.route("https://piston-meta.mojang.com/tiny/index.json",
                 Route::text(Json{{"objects", {{"a", {{"hash", hash}}}}}}.dump()));
  const std::string url = "https://piston-meta.mojang.com/tiny/1.20.1.json";
  internet.route(url, Route::text(metadata.dump()));

  // Each round puts the link at a different level, from a top folder down to assets/objects, to
  // show that a link anywhere on the way to a target is caught.
  for (const char* linked : {"versions", "libraries", "assets", "assets/objects"}) {
    // A fresh root each round, so the previous round's link and outside folder do not linger.
    stdfs::remove_all(root);
    const stdfs::path outside = root / "outside";
    stdfs::create_directories(outside);
    // Creates the link's parent, e.g. game/assets for "assets/objects", so that only the last
    // component is a link.
    stdfs::create_directories((game_dir / linked).parent_path());
    stdfs::create_directory_symlink(outside, game_dir / linked);
    InstallRequest tiny = request();
    tiny.version_url = url;
    auto result = install_version(tiny, events);
    EXPECT_FALSE(result) << linked;
    // An empty outside folder shows the check ran before any write through the link.
    EXPECT_TRUE(stdfs::is_empty(outside)) << linked;
    EXPECT_TRUE(hidden_files(game_dir).empty()) << linked;
  }
}

TEST_F(InstallVersionTest, ArgumentChecks) {
  const std::string other_dir = (root / "other").string();
  struct Case {
    const char* name;
    InstallRequest request;
    std::string expected;
  } cases[] = {
      {"two loaders",
       {"1.20.1", served.metadata_url, other_dir, std::string(), std::string("47.1.0"), std::nullopt},
       "Download error: Only one mod loader can be installed at a time"},
      {"empty fabric loader",
       {"1.20.1", served.metadata_url, other_dir, std::string(), std::nullopt, std::nullopt},
       "Download error: Invalid Fabric loader version"},
      {"bad version id", {"../x", served.metadata_url, other_dir, std::nullopt, std::nullopt, std::nullopt}, "Download error: Invalid version ID: "},
      {"space passes the id rules only", {"1.20 1", served.metadata_url, other_dir, std::nullopt, std::nullopt, std::nullopt},
       "Download error: Invalid Minecraft version"},
      {"id differs from the metadata", {"1.20.2", served.metadata_url, other_dir, std::nullopt, std::nullopt, std::nullopt},
       "Download error: Version metadata ID does not match the requested version"},
      {"metadata from a library host",
       {"1.20.1", "https://libraries.minecraft.net/1.20.1.json", other_dir, std::nullopt, std::nullopt, std::nullopt},
       "Download error: Version metadata must come from Mojang"},
  };
  // Cases match by prefix only, so the bad version id case passes whatever detail follows its
  // text. In "two loaders" the empty Fabric string still counts as a chosen loader, so the
  // one-loader check runs before the Fabric version check. "1.20 1" passes the id rules but is
  // rejected as a version.
  for (const auto& c : cases) {
    auto result = install_version(c.request, events);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().display().starts_with(c.expected)) << c.name << ": " << result.error().display();
  }
  // No step in this test creates other_dir, so at least one rejected request made the game
  // directory before failing.
  EXPECT_TRUE(stdfs::is_directory(other_dir));
}

}  // namespace
}  // namespace qv
