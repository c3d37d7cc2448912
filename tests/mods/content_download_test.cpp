/*
 * Drives download_mod_file end to end against a fake internet and a scratch game directory. It
 * covers request checks, plain files of each type, world packages, modpacks, and installs
 * interrupted by kills, rename faults or concurrency. The ContentDownload fixture routes URLs on
 * test::TestInternet, sends each request through download with one RecordingSink, and reads back
 * the progress events, their phases and any hidden install leftovers. ModpackDownload adds
 * building and serving a pack archive on each call. Most refusals compare a snapshot of the game
 * directory before and after, so a failure must leave every file unchanged.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "crash_child.h"
#include "mods/install/content_client.h"
#include "mods/install/content_download.h"
#include "mods/items/content_listing.h"
#include "mods/modpacks/modpack_registry.h"
#include "pack_fixture.h"
#include "recording_sink.h"
#include "rename_faults.h"
#include "scratch_game.h"
#include "test_internet.h"
#include "zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::Route;
using testing::ScratchGame;
using Files = std::map<std::string, std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Base of the served download URLs. Its host is on the permitted list, while the lookalike and
// plain-HTTP variants used below are not.
constexpr std::string_view kCdn = "https://cdn.modrinth.com/data/";

class ContentDownload : public ::testing::Test {
 protected:
  test::TestInternet internet;
  ScratchGame scratch;
  test::RecordingSink sink;

  // Wraps download_mod_file with this fixture's game directory and sink. The operation id defaults
  // to "op" so events can be matched, and type and subfolder are passed through as given.
  std::expected<void, std::string> download(const std::string& url, const std::string& filename,
                                            std::optional<std::string> type,
                                            std::optional<std::string> subfolder = std::nullopt,
                                            std::optional<std::string> operation = "op") {
    return download_mod_file(ContentDownloadRequest{operation, (scratch / "game").string(), url, filename,
                                                    std::move(subfolder), std::move(type)},
                             sink, content_client_config());
  }
  std::vector<Json> events() const { return sink.payloads("content-install-progress"); }
  // Collapses runs of equal consecutive phases, so many "download" progress events count as a
  // single step.
  std::vector<std::string> phases() const {
    std::vector<std::string> seen;
    for (const Json& event : events())
      if (seen.empty() || seen.back() != event["phase"]) seen.push_back(event["phase"]);
    return seen;
  }
  // Hidden scratch of installs left in the game directory.
  std::vector<std::string> leftovers() const {
    // Collects paths starting with ".quorvane-" or containing ".tmp" or ".taviskbackup".
    std::vector<std::string> left;
    for (const auto& [path, content] : scratch.snapshot("game"))
      if (path.starts_with(".quorvane-") || path.find(".tmp") != std::string::npos ||
          path.find(".taviskbackup") != std::string::npos)
        left.push_back(path);
    return left;
  }
};

// ---- the command's checks and the plain install ----

TEST_F(ContentDownload, RefusesBadRequestsBeforeAnyRequest) {
  struct Case {
    std::string url, filename, type, error;
  };
  // The host must match exactly: "cdn.modrinth.com.evil.example" contains the permitted name yet
  // is refused. Every case sends a single prepare event before its error.
  const Case cases[] = {
      {"not a url", "a.jar", "mods", "Invalid URL: "},
      {"http://cdn.modrinth.com/a.jar", "a.jar", "mods", "Only secure HTTPS URLs are allowed"},
      {"https://modrinth.com/a.jar", "a.jar", "mods", "Downloading from host 'modrinth.com' is not permitted"},
      {"https://forgecdn.net/a.jar", "a.jar", "mods", "Downloading from host 'forgecdn.net' is not permitted"},
      {"https://cdn.modrinth.com.evil.example/a.jar", "a.jar", "mods",
       "Downloading from host 'cdn.modrinth.com.evil.example' is not permitted"},
      {"https://cdn.modrinth.com/a.txt", "a.txt", "mods", "Mod file must have .jar or .jar.disabled extension"},
      {"https://cdn.modrinth.com/a.zip", "../a.zip", "shaders", "Path traversal characters not allowed in filename"},
  };
  for (const auto& c : cases) {
    sink.clear();
    auto result = download(c.url, c.filename, c.type);
    ASSERT_FALSE(result) << c.url;
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    EXPECT_EQ(phases(), std::vector<std::string>{"prepare"}) << c.url;
  }
  // No case reached the network or created anything in the game directory, not even a content
  // folder.
  EXPECT_TRUE(internet.requests().empty());
  EXPECT_TRUE(scratch.snapshot("game").empty());
}

TEST_F(ContentDownload, OperationIdIsEchoedOrMadeUp) {
  (void)download("http://x", "a.jar", "mods", std::nullopt, "  \t ");
  (void)download("http://x", "a.jar", "Worlds", std::nullopt, " a ");
  (void)download("http://x", "a.jar", std::nullopt, std::nullopt, std::nullopt);
  // All three calls fail the URL check, so each sends only its prepare event. A blank-only id is
  // replaced by a generated 36-character one, " a " is echoed untrimmed, "Worlds" maps to the
  // category "maps", and a missing type maps to "mods".
  const auto sent = events();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["operationId"].get<std::string>().size(), 36u);
  EXPECT_EQ(sent[1]["operationId"], " a ");
  EXPECT_EQ(sent[1]["category"], "maps");
  EXPECT_EQ(sent[2]["category"], "mods");
  // Generated ids differ from one call to the next.
  EXPECT_NE(sent[2]["operationId"], sent[0]["operationId"]);
  // Before the download starts, the byte total and every file field are null and the downloaded
  // count is zero.
  EXPECT_EQ(sent[1], (Json{{"operationId", " a "}, {"category", "maps"}, {"phase", "prepare"},
                           {"message", "Подготовка загрузки"}, {"downloadedBytes", 0}, {"totalBytes", nullptr},
                           {"filesDone", nullptr}, {"filesTotal", nullptr}, {"currentFile", nullptr}}));
}

TEST_F(ContentDownload, PlainFileReplacesItsTargetOnlyWhenComplete) {
  const std::string url = std::string(kCdn) + "a.jar";
  scratch.write("game/mods/a.jar", "old");
  // The connection drops after 100,000 of 300,000 bytes, and the old a.jar must survive the failed
  // stream.
  internet.route(url, Route{.generated_size = 300'000, .drop_after = 100'000});
  auto dropped = download(url, "a.jar", "mods");
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().starts_with("Download stream error: ")) << dropped.error();
  EXPECT_EQ(scratch.files("game/mods"), (Files{{"a.jar", "old"}}));

  sink.clear();
  internet.route(url, Route{.generated_size = 300'000});
  // The filename's surrounding blanks are trimmed, so the file lands as a.jar.
  ASSERT_TRUE(download(url, " a.jar ", "mods"));
  EXPECT_EQ(scratch.files("game/mods"), (Files{{"a.jar", test::generated_bytes(0, 300'000)}}));
  EXPECT_EQ(phases(), (std::vector<std::string>{"prepare", "download", "install", "done"}));
  const auto sent = events();
  EXPECT_EQ(sent[1], (Json{{"operationId", "op"}, {"category", "mods"}, {"phase", "download"},
                           {"message", "Скачивание файла"}, {"downloadedBytes", 0}, {"totalBytes", 300'000},
                           {"filesDone", 0}, {"filesTotal", 1}, {"currentFile", "a.jar"}}));
  // The event just before "done" is the install event. It reports the full 300,000 bytes and one
  // file done.
  const Json& install = sent[sent.size() - 2];
  EXPECT_EQ(install["message"], "Установка файла");
  EXPECT_EQ(install["downloadedBytes"], 300'000);
  EXPECT_EQ(install["totalBytes"], 300'000);
  EXPECT_EQ(install["filesDone"], 1);
  EXPECT_EQ(sent.back()["message"], "Контент установлен");

  // No announced length: null totals until the install event, which carries the count.
  sink.clear();
  // A chunked body announces no length, so totals stay null while downloading. "plugin" with a
  // subfolder lands under servers/<subfolder>/plugins.
  internet.route(std::string(kCdn) + "p.jar", Route{.generated_size = 5000, .chunked = true});
  ASSERT_TRUE(download(std::string(kCdn) + "p.jar", "p.jar", "plugin", "paper-1.20.1"));
  EXPECT_EQ(scratch.read("game/servers/paper-1.20.1/plugins/p.jar"), test::generated_bytes(0, 5000));
  for (const Json& event : events())
    if (event["phase"] == "download") {
      EXPECT_TRUE(event["totalBytes"].is_null());
    }
  EXPECT_EQ(events()[events().size() - 2]["totalBytes"], 5000);

  internet.route(std::string(kCdn) + "v.jar", Route::text("versioned"));
  // No type means mods. The subfolder " 1.20.1 " is trimmed and sends the file to
  // version_mods/1.20.1.
  ASSERT_TRUE(download(std::string(kCdn) + "v.jar", "v.jar", std::nullopt, " 1.20.1 "));
  EXPECT_EQ(scratch.read("game/version_mods/1.20.1/v.jar"), "versioned");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ContentDownload, PlainFileRefusals) {
  const std::string base(kCdn);
  scratch.link("game/shaderpacks/s.zip", scratch / "outside.zip");
  internet.route(base + "moved.jar", Route::redirect("https://evil.example/a.jar"));
  internet.route(base + "forge.jar", Route::redirect("https://edge.forgecdn.net/files/a.jar"));
  internet.route("https://edge.forgecdn.net/files/a.jar", Route::text("from the second CDN"));
  // The declared length 838,860,801 is one byte over 800 × 1,048,576 = 838,860,800, and the
  // message rounds both sides to 800 MB.
  internet.route(base + "huge.jar", Route{.body = "x", .declared_length = 838'860'801});
  internet.route(base + "s.zip", Route::text("shader"));
  struct Case {
    std::string file, type, error;
  };
  // A redirect to an unpermitted host is reported by its status and never followed, while
  // forge.jar's redirect to a permitted host is followed. A link standing in place of the target
  // shaderpack is refused.
  const Case cases[] = {
      {"missing.jar", "mods", "Download failed with status code: 404 Not Found"},
      {"moved.jar", "mods", "Download failed with status code: 302 Found"},
      {"huge.jar", "mods", "File too large (800 MB > 800 MB limit)"},
      {"s.zip", "shaderpack", "Refusing to replace non-regular file: " + (scratch / "game/shaderpacks/s.zip").string()},
  };
  const auto before = scratch.snapshot("game");
  for (const auto& c : cases) {
    auto result = download(base + c.file, c.file, c.type);
    ASSERT_FALSE(result) << c.file;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(scratch.snapshot("game"), before) << c.file;
  }
  EXPECT_EQ(internet.request_count("evil.example", "/a.jar"), 0u);
  ASSERT_TRUE(download(base + "forge.jar", "forge.jar", "mods"));
  EXPECT_EQ(scratch.read("game/mods/forge.jar"), "from the second CDN");
}

// ---- world packages ----

std::string zip_of(const Entries& entries) {
  std::vector<testing::RawZipEntry> raw;
  for (const auto& [name, content] : entries) raw.push_back(testing::zip_entry(name, content));
  return testing::build_zip(raw);
}

TEST_F(ContentDownload, WorldPackagesInEitherLayout) {
  struct Case {
    std::string filename;
    Entries entries;
    Files saves;
  };
  // In the first layout, each folder under overrides/saves becomes a world and other entries are
  // ignored. In the second, a root level.dat makes one world named after the file: "My Map
  // (1.20).zip" gives "My_Map__1.20_", a leading saves/ is removed and "../evil.txt" goes nowhere.
  // In the third, a level.dat nested deeper picks its folder as the world, leaving siblings such
  // as "Other" and the lookalike "My Worldx" out.
  const Case cases[] = {
      {"two.zip",
       {{"overrides/saves/A/level.dat", "a"}, {"overrides/saves/B/region/r.0.0.mca", "b"}, {"readme.txt", "r"}},
       {{"A/level.dat", "a"}, {"B/region/r.0.0.mca", "b"}}},
      {"My Map (1.20).zip",
       {{"overrides/saves/", ""}, {"level.dat", "top"}, {"saves/data/x.dat", "x"}, {"../evil.txt", "e"}},
       {{"My_Map__1.20_/level.dat", "top"}, {"My_Map__1.20_/data/x.dat", "x"}}},
      {"nested.zip",
       {{"maps/My World/level.dat", "w"}, {"maps/My World/region/r.mca", "r"}, {"maps/Other/level.dat", "o"},
        {"maps/My Worldx/y", "y"}},
       {{"My World/level.dat", "w"}, {"My World/region/r.mca", "r"}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    sink.clear();
    // A distinct URL per case, so each download gets that case's archive.
    const std::string url = std::string(kCdn) + "maps/" + std::to_string(i) + ".zip";
    internet.route(url, Route::text(zip_of(c.entries)));
    ASSERT_TRUE(download(url, c.filename, "world")) << c.filename;
    EXPECT_EQ(phases(), (std::vector<std::string>{"prepare", "download", "extract", "done"}));
    EXPECT_EQ(events().back()["message"], "Карта установлена");
    for (const auto& [path, content] : c.saves) EXPECT_EQ(scratch.read("game/saves/" + path), content) << path;
    EXPECT_TRUE(leftovers().empty()) << c.filename;
  }
  EXPECT_FALSE(fs::exists(scratch / "evil.txt"));
  EXPECT_FALSE(fs::exists(scratch / "game/saves/Other"));
  EXPECT_FALSE(fs::exists(scratch / "game/saves/My Worldx"));
}

TEST_F(ContentDownload, WorldPackagesThatAreRefused) {
  scratch.write("game/saves/B/level.dat", "mine");
  scratch.write("game/saves/Taken/level.dat", "mine");
  testing::RawZipEntry huge = testing::zip_entry("overrides/saves/H/level.dat", "h");
  // The declared uncompressed size, one byte over 1,024³, is refused even though the stored
  // content is a single byte.
  huge.uncompressed_size = 1'073'741'825;
  struct Case {
    std::string name;
    std::string archive;
    std::string error;
  };
  // Backslashes count as separators, so "overrides\\saves\\A\\level.dat" duplicates the first
  // entry. In the root layout, "saves/level.dat" and "level.dat" land on the same path. An entry
  // named "a/level.dat/" is a directory, not a root level.dat.
  const Case cases[] = {
      {"merge", zip_of({{"overrides/saves/A/level.dat", "a"}, {"overrides/saves/B/x", "b"}}),
       "Refusing to merge map into existing world: B"},
      {"loose", zip_of({{"overrides/saves/readme.txt", "r"}}), "Map package files must be inside a world folder"},
      {"climb", zip_of({{"overrides/saves/../../x", "x"}, {"overrides/saves/A/level.dat", "a"}}),
       "Invalid world folder in map package"},
      {"twice", zip_of({{"overrides/saves/A/level.dat", "a"}, {"overrides\\saves\\A\\level.dat", "b"}}),
       "Map package contains a duplicate file: saves/A/level.dat"},
      {"no-level", zip_of({{"overrides/saves/A/x", "a"}}), "Map package does not contain a level.dat file"},
      {"none", zip_of({{"world/region/r.mca", "r"}}), "Map archive does not contain level.dat"},
      {"taken", zip_of({{"Taken/level.dat", "t"}}), "A world named 'Taken' already exists"},
      {"dup", zip_of({{"level.dat", "a"}, {"saves/level.dat", "b"}}), "Map archive contains a duplicate file: level.dat"},
      {"no-root", zip_of({{"a/level.dat/", ""}, {"x", "x"}}), "Map archive did not produce a root level.dat"},
      {"huge", testing::build_zip({huge}), "Archive exceeds safe extraction limits"},
      {"not-zip", "plain text", "Failed to open map archive: "},
  };
  const auto before = scratch.snapshot("game");
  for (const auto& c : cases) {
    const std::string url = std::string(kCdn) + "maps/" + c.name + ".zip";
    internet.route(url, Route::text(c.archive));
    auto result = download(url, c.name + ".zip", "maps");
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    EXPECT_EQ(scratch.snapshot("game"), before) << c.name;
  }
}

// Three worlds of a package, in the layout of "overrides/saves".
Entries three_worlds() {
  // Three worlds of six entries each, a level.dat and five region files, making 18 entries in all.
  Entries entries;
  for (const std::string world : {"Alpha", "Beta", "Gamma"}) {
    entries.emplace_back("overrides/saves/" + world + "/level.dat", world);
    for (int i = 0; i < 5; ++i)
      entries.emplace_back("overrides/saves/" + world + "/region/r." + std::to_string(i) + ".mca",
                           world + " region " + std::to_string(i));
  }
  return entries;
}

TEST_F(ContentDownload, AWorldPackageKilledOrFailedAtAnyStepLeavesNoWorldOfItsOwnAndInstallsOnItsRerun) {
  const std::string url = std::string(kCdn) + "maps/worlds.zip";
  internet.route(url, Route::text(zip_of(three_worlds())));
  // Installs the same served package into any scratch game, so the reference run and every killed
  // run fetch one URL.
  const auto install = [&](const ScratchGame& game) {
    return download_mod_file(
        ContentDownloadRequest{"op", (game / "game").string(), url, "worlds.zip", std::nullopt, "maps"}, sink,
        content_client_config());
  };
  // The player's own world beside the package's; "mods", which listing it makes.
  const auto players_game = [](const ScratchGame& game) {
    game.write("game/saves/Mine/level.dat", "the player's");
    game.hold("game/mods");
  };
  ScratchGame reference;
  players_game(reference);
  const Files before = reference.snapshot("game");
  // Records every rename and unlink of a full install into the reference game. The loop below then
  // stops a fresh game before each of those steps in turn.
  const auto steps = testing::steps_of(testing::FaultSteps::RenamesAndUnlinks,
                                       [&] { ASSERT_TRUE(install(reference)); });
  const Files after = reference.snapshot("game");

  std::size_t undone = 0;
  for (std::size_t nth = 1; nth <= steps.size(); ++nth) {
    ScratchGame game;
    players_game(game);
    // run_killed_at must report the child stopped at step nth. Listing mods afterwards must still
    // succeed on whatever state the kill left.
    ASSERT_TRUE(testing::run_killed_at(nth, testing::FaultSteps::RenamesAndUnlinks, [&] { (void)install(game); }));
    EXPECT_TRUE(list_mods((game / "game").string(), std::nullopt, "mods"));
    const Files now = game.snapshot("game");
    // Only two outcomes are allowed: none of the package, with the player's world intact, or the
    // finished install. A game found in the first state is rerun and must reach the same finished
    // state.
    EXPECT_TRUE(now == before || now == after) << "killed before " << steps[nth - 1];
    if (now != before) continue;
    ++undone;
    EXPECT_TRUE(install(game)) << "killed before " << steps[nth - 1];
    EXPECT_EQ(game.snapshot("game"), after);
  }
  // At least two kill points must end rolled back rather than finished.
  EXPECT_GT(undone, 1u);

  // Failing, not killed, at each move into "saves".
  for (std::size_t nth = 1;; ++nth) {
    ScratchGame game;
    players_game(game);
    // Unlike a kill, this failure is seen by the installer. The nth rename of a level.dat or
    // region file fails, the game must be back as before, and a clean rerun must succeed. The loop
    // ends at the first nth beyond the install's renames, where nothing fails.
    testing::arm_rename_fault(nth, testing::RenameFault::Fail, [](std::string_view name) {
      return name == "level.dat" || name.ends_with(".mca");
    });
    const auto failed = install(game);
    testing::disarm_rename_fault();
    if (failed) break;
    EXPECT_EQ(game.snapshot("game"), before) << nth;
    EXPECT_TRUE(install(game)) << nth;
  }
}

// ---- modpacks ----

using testing::pack_file;
using testing::pack_index;

std::vector<ModpackRecord> registry_of(const ScratchGame& scratch) { return *read_installed_modpacks(scratch.game()); }

class ModpackDownload : public ContentDownload {
 protected:
  // Builds a pack archive from the index and entries and serves it at a new numbered URL on each
  // call. The title travels in download's subfolder argument.
  std::expected<void, std::string> install(const Json& index, const Entries& entries = {},
                                           const std::string& filename = "pack.mrpack",
                                           std::optional<std::string> title = "Title") {
    const std::string url = std::string(kCdn) + "packs/" + std::to_string(++served_) + ".mrpack";
    internet.route(url, Route::text(testing::build_mrpack(index, entries)));
    return download(url, filename, "modpacks", std::move(title));
  }
  void serve(const std::string& url, std::uint64_t size) { internet.route(url, Route{.generated_size = size}); }
  std::vector<ModpackRecord> registry() const { return *read_installed_modpacks(scratch.game()); }

  // Counter behind the per-call pack URLs.
  int served_ = 0;
};

TEST_F(ModpackDownload, FetchesTheFirstTrustedUrlAndChecksSizeAndDigests) {
  const std::string a = std::string(kCdn) + "a.jar";
  const std::string b = "https://mediafilez.forgecdn.net/files/b.jar";
  serve(a, 1000);
  serve(b, 2000);
  // b's first URL is on an unpermitted host and is skipped for the second one. Its path uses a
  // backslash and its sha512 is uppercased, and both are still accepted.
  Json upper = pack_file("mods\\b.jar", {"https://evil.example/b.jar", b}, 2000);
  std::string shouted = upper["hashes"]["sha512"];
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["hashes"]["sha512"] = shouted;
  Json server_only = pack_file("mods/server.jar", {std::string(kCdn) + "server.jar"}, 10);
  // A file the client does not support is skipped and never requested. A file whose env lacks a
  // "client" key is installed, fetched from its first URL only.
  server_only["env"] = {{"client", "unsupported"}, {"server", "required"}};
  Json client_absent = pack_file("mods/a.jar", {a, std::string(kCdn) + "never.jar"}, 1000);
  client_absent["env"] = {{"server", "unsupported"}};
  ASSERT_TRUE(install(pack_index({client_absent, upper, server_only}), {{"overrides/config/a.txt", "cfg"}}));

  EXPECT_EQ(scratch.read("game/mods/a.jar"), testing::pack_file_body(1000));
  EXPECT_EQ(scratch.read("game/mods/b.jar"), testing::pack_file_body(2000));
  EXPECT_FALSE(fs::exists(scratch / "game/mods/server.jar"));
  EXPECT_EQ(internet.request_count("cdn.modrinth.com", "/data/server.jar"), 0u);
  EXPECT_EQ(internet.request_count("cdn.modrinth.com", "/data/never.jar"), 0u);
  EXPECT_EQ(internet.request_count("evil.example", "/b.jar"), 0u);
  const auto records = registry();
  ASSERT_EQ(records.size(), 1u);
  // Recorded paths use forward slashes and include the override. total_size 3003 is 1000 + 2000 +
  // the 3 bytes of "cfg".
  EXPECT_EQ(records[0].files, (std::vector<std::string>{"config/a.txt", "mods/a.jar", "mods/b.jar"}));
  EXPECT_EQ(records[0].total_size, 3003u);
  EXPECT_EQ(records[0].name, "Title");

  const auto before = scratch.snapshot("game");
  struct Case {
    Json file;
    std::string error;
  };
  Json wrong_size = pack_file("mods/a.jar", {a}, 1000);
  wrong_size["fileSize"] = 999;
  Json wrong_sha1 = pack_file("mods/a.jar", {a}, 1000);
  wrong_sha1["hashes"]["sha1"] = testing::digests_of("x")["sha1"];
  // The 404 on the first trusted URL fails the file without trying a. The size and hash cases do
  // download a before rejecting it.
  const Case cases[] = {
      {pack_file("mods/a.jar", {std::string(kCdn) + "gone.jar", a}, 1000),
       "Failed to download mods/a.jar: HTTP 404 Not Found"},
      {pack_file("mods/a.jar", {"https://evil.example/a.jar"}, 1000), "No trusted HTTPS download URL for mods/a.jar"},
      {wrong_size, "Size mismatch for mods/a.jar"},
      {wrong_sha1, "Hash mismatch for mods/a.jar"},
  };
  for (const auto& c : cases) {
    auto result = install(pack_index({c.file}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(scratch.snapshot("game"), before) << c.error;
  }
  // Three fetches of a in total: the first install, the size mismatch and the hash mismatch.
  EXPECT_EQ(internet.request_count("cdn.modrinth.com", "/data/a.jar"), 3u) << "the 404 was not retried elsewhere";
}

TEST_F(ModpackDownload, DestinationsAreCheckedBeforeAnythingIsFetched) {
  const std::string a = std::string(kCdn) + "a.jar";
  serve(a, 100);
  scratch.write("game/mods/folder.jar/inside", "x");
  // pack_index's second argument is the version, left empty here.
  Json index_without_version = pack_index({pack_file("mods/a.jar", {a}, 100)}, "");
  struct Case {
    Json index;
    Entries entries;
    std::string error;
  };
  // Each case fails while checking destinations. The causes are the same path coming from
  // overrides and client-overrides or from both a file and an override, launcher paths such as the
  // registry, .quorvane, versions, mods/.active_version (with either slash) and server folders,
  // and a file path already taken by a directory.
  const Case cases[] = {
      {pack_index(Json::array()),
       {{"overrides/config/a.txt", "1"}, {"client-overrides/config/a.txt", "2"}},
       "Modpack contains a duplicate destination: config/a.txt"},
      {pack_index({pack_file("config/a.txt", {a}, 100)}),
       {{"overrides/config/a.txt", "1"}},
       "Modpack contains a duplicate destination: config/a.txt"},
      {pack_index(Json::array()),
       {{"overrides/installed_modpacks.json", "[]"}},
       "Modpack overrides may not replace launcher metadata"},
      {pack_index(Json::array()),
       {{"overrides/.quorvane/java/17/bin/java", "x"}},
       "Modpack overrides may not replace launcher metadata"},
      {pack_index({pack_file("versions/x/x.json", {a}, 100)}), {}, "Modpack files may not replace launcher metadata"},
      {pack_index(Json::array()),
       {{"overrides/mods/.active_version", "B"}},
       "Modpack overrides may not replace launcher metadata"},
      {pack_index({pack_file("mods\\.active_version", {a}, 100)}),
       {},
       "Modpack files may not replace launcher metadata"},
      {pack_index(Json::array()),
       {{"client-overrides/servers/paper-1.20.1/eula.txt", "eula=true"}},
       "Modpack overrides may not replace launcher metadata"},
      {pack_index({pack_file("servers/paper-1.20.1/server.jar", {a}, 100)}),
       {},
       "Modpack files may not replace launcher metadata"},
      {pack_index({pack_file("mods/folder.jar", {a}, 100)}),
       {},
       "Modpack path conflicts with an existing directory: mods/folder.jar"},
      {index_without_version, {}, "Installed modpack has an invalid version"},
      {Json{{"files", "not a list"}}, {}, "The archive does not contain a valid modrinth.index.json"},
  };
  const auto before = scratch.snapshot("game");
  for (const auto& c : cases) {
    auto result = install(c.index, c.entries);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(scratch.snapshot("game"), before) << c.error;
  }
  // No case got as far as fetching a.
  EXPECT_EQ(internet.request_count("cdn.modrinth.com", "/data/a.jar"), 0u);

  // A nested registry name is an ordinary file; nothing to fetch sends no "files" event.
  sink.clear();
  // The title is trimmed before it is compared with the index's version.
  ASSERT_TRUE(install(pack_index(Json::array(), "2.0"), {{"overrides/config/installed_modpacks.json", "cfg"}},
                      "pack.mrpack", " 2.0 "));
  EXPECT_EQ(scratch.read("game/config/installed_modpacks.json"), "cfg");
  EXPECT_EQ(phases(), (std::vector<std::string>{"prepare", "download", "extract", "install", "done"}));
  EXPECT_EQ(registry().at(0).name, "Pack") << "a title equal to the version gives the index's name";
}

TEST_F(ModpackDownload, AFailedRegistryWriteTakesThePackBackOut) {
  scratch.write("game/mods/a.jar", "old");
  // A prior pack record that owns mods/a.jar with the digest of its current "old" content, so the
  // new install replaces an owned file.
  ModpackRecord old{.id = "1.0", .name = "Pack", .version = "1.0", .summary = {}, .enabled = true,
                    .files = {"mods/a.jar"}, .file_hashes = {{"mods/a.jar", testing::digests_of("old")["sha512"]}},
                    .installed_at = 1, .total_size = 3, .loader = "fabric"};
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), std::vector{old}));
  const std::string a = std::string(kCdn) + "a.jar";
  serve(a, 100);
  const auto before = scratch.snapshot("game");

  // Only the registry's rename fails. The snapshot must then match the state before, old a.jar
  // content and old record included.
  testing::arm_rename_fault(1, testing::RenameFault::Fail,
                            [](std::string_view name) { return name == kInstalledModpacksFile; });
  auto result = install(pack_index({pack_file("mods/a.jar", {a}, 100)}));
  testing::disarm_rename_fault();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to save installed modpacks: ")) << result.error();
  EXPECT_EQ(scratch.snapshot("game"), before);
  // No done event follows the failed install.
  EXPECT_NE(phases().back(), "done");
}

// ---- one content change at a time, and changes that survive a kill ----

using testing::PackEdition;

// Installs one served pack edition into the given game with the given sink, so concurrent installs
// can each use their own.
std::expected<void, std::string> install_into(const ScratchGame& scratch, const PackEdition& pack, EventSink& events) {
  return download_mod_file(
      ContentDownloadRequest{"op", (scratch / "game").string(), pack.url, "pack.mrpack", std::nullopt, "modpacks"},
      events, content_client_config());
}

// A snapshot with the registry's install times left out, for states of two installs made apart.
Files without_install_times(Files snapshot) {
  // Strips every "installed_at": N field from the registry text, leaving the rest of it for
  // comparison.
  auto registry = snapshot.find(std::string(kInstalledModpacksFile));
  if (registry != snapshot.end())
    registry->second = std::regex_replace(registry->second, std::regex("\"installed_at\": [0-9]+"), "");
  return snapshot;
}

TEST_F(ContentDownload, AnUpdateKilledAtAnyStepEndsWholeAndItsRerunOwnsEveryFile) {
  const PackEdition first = testing::serve_pack_edition(internet, "pack", 1, 12);
  const PackEdition second = testing::serve_pack_edition(internet, "pack", 2, 12);
  ASSERT_TRUE(install_into(scratch, first, sink));
  // The first edition installed, copied into each game below.
  ScratchGame installed;
  // Copies the whole installed game recursively, so each killed run starts from the same first
  // edition.
  fs::copy(scratch / "game", installed / "game", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const auto steps = testing::steps_of(testing::FaultSteps::RenamesAndUnlinks,
                                       [&] { ASSERT_TRUE(install_into(scratch, second, sink)); });
  const Files after = without_install_times(scratch.snapshot("game"));
  ASSERT_EQ(registry_of(scratch).at(0).files.size(), 14u);

  // The journal's and the registry's writes and the steps around them, and a
  // spread of the rest (moves in, backups deleted, scratch removed).
  std::vector<std::size_t> kill_points;
  // Kill points are each registry or journal write, every fifth step from the second (2, 7, 12,
  // …), and the step just before a registry write. steps is 0-based, so steps[nth] is the step
  // after nth.
  for (std::size_t nth = 1; nth <= steps.size(); ++nth) {
    const bool landmark = steps[nth - 1] == kInstalledModpacksFile || steps[nth - 1] == "content-journal.json";
    if (landmark || nth % 5 == 2 || (nth < steps.size() && steps[nth] == kInstalledModpacksFile))
      kill_points.push_back(nth);
  }
  std::size_t undone = 0;
  std::size_t finished = 0;
  for (std::size_t nth : kill_points) {
    ScratchGame game;
    fs::copy(installed / "game", game / "game", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const Files before = game.snapshot("game");
    ASSERT_TRUE(testing::run_killed_at(nth, testing::FaultSteps::RenamesAndUnlinks, [&] {
      (void)install_into(game, second, sink);
    })) << nth;
    EXPECT_TRUE(list_mods((game / "game").string(), std::nullopt, "mods")) << nth;
    const Files now = game.snapshot("game");
    // A killed update either leaves the first edition exactly as it was, or leaves the second
    // edition once install times are ignored.
    EXPECT_TRUE(now == before || without_install_times(now) == after) << "killed before " << steps[nth - 1];
    undone += now == before;
    finished += without_install_times(now) == after;
    // Whatever the kill left, a rerun of the second edition must succeed and reach the same
    // finished state.
    ASSERT_TRUE(install_into(game, second, sink)) << nth;
    EXPECT_EQ(without_install_times(game.snapshot("game")), after) << "killed before " << steps[nth - 1];
  }
  // Both outcomes must occur among the kill points, so a rollback and a roll-forward are each
  // exercised.
  EXPECT_GT(undone, 0u);
  EXPECT_GT(finished, 0u);
}

TEST_F(ContentDownload, FourPacksInstalledAtOnceKeepFourRecordsEachOwningItsOwnFiles) {
  std::vector<PackEdition> packs;
  for (const std::string id : {"a", "b", "c", "d"}) {
    PackEdition pack = testing::serve_pack_edition(internet, id, 1, 20);
    // One path that every pack wants: the first to move its files in owns it.
    pack.entries.emplace_back("overrides/config/shared.txt", "shared by " + id);
    internet.route(pack.url, Route::text(testing::build_mrpack(pack.index, pack.entries)));
    packs.push_back(std::move(pack));
  }
  // Three rounds of four threads sharing one game directory. Each thread has its own sink and
  // result slot, and results are checked only after every join.
  for (int round = 0; round < 3; ++round) {
    ScratchGame game;
    std::vector<std::thread> installs;
    std::vector<test::RecordingSink> sinks(packs.size());
    std::vector<std::expected<void, std::string>> results(packs.size());
    for (std::size_t i = 0; i < packs.size(); ++i)
      installs.emplace_back([&, i] { results[i] = install_into(game, packs[i], sinks[i]); });
    for (auto& install : installs) install.join();
    for (const auto& result : results) ASSERT_TRUE(result) << result.error();

    const auto records = registry_of(game);
    ASSERT_EQ(records.size(), 4u) << "round " << round;
    std::map<std::string, std::string> owner;
    for (const auto& record : records) {
      for (const auto& path : record.files) {
        // emplace fails on a path already taken, so no path may be owned by two records. Each
        // owned file's SHA-512 on disk must also equal its record's digest.
        EXPECT_TRUE(owner.emplace(path, record.id).second) << path << " owned twice";
        EXPECT_EQ(net::digest_hex(net::DigestKind::Sha512, game.read("game/" + path)), record.file_hashes.at(path))
            << path;
      }
      // The owner of config/shared.txt lists 23 paths, and every other record lists 22, one fewer
      // for the shared file it did not get.
      EXPECT_EQ(record.files.size() + (owner["config/shared.txt"] == record.id ? 0 : 1), 23u) << record.id;
    }
    // Every file in the game directory must belong to some record, so no install leaves an
    // unrecorded file.
    for (const auto& [path, content] : game.game_files()) EXPECT_TRUE(owner.contains(path)) << path << " owned by none";
  }
}

}  // namespace
}  // namespace qv
