/*
 * Drives the launcher's invoke binary as a child process, against a fake internet and a scratch
 * game directory, to check content downloads end to end. The fixture routes pack archives and
 * their files, builds `download_mod_file` arguments, and runs the binary. Each test then reads
 * back the binary's answers and progress events, the installed-modpacks registry and the files on
 * disk. The tests cover a full pack install and reinstall, and faulty packs that must leave the
 * directory unchanged. They also cover a download killed mid-body, an update killed mid-replace
 * and settled by the next command, and four installs racing from two launchers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "launcher_child.h"
#include "mods/modpacks/modpack_registry.h"
#include "pack_fixture.h"
#include "qv_invoke_run.h"
#include "scratch_game.h"
#include "test_internet.h"
#include "zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::Route;
using testing::ScratchGame;

// Routed to the fake internet by `serve_pack` in each test that installs the real pack.
constexpr std::string_view kPackUrl = "https://cdn.modrinth.com/data/pack/versions/1/128mb.mrpack";

// The pack's file keys in index order, and the overrides' keys in archive order.
std::vector<std::string> index_paths(const Json& index) {
  std::vector<std::string> paths;
  // Keeps the order of the index's "files" array, which the files-phase progress check compares
  // against.
  for (const Json& file : index["files"]) paths.push_back(file["path"]);
  return paths;
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  // `lstat` makes a symbolic link report its own inode rather than its target's, and a path that
  // cannot be stat'd yields 0.
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Each test gets its own fake internet and scratch game, and every download the fixture starts
// targets the same `game` directory.
class ContentDownloadE2E : public ::testing::Test {
 protected:
  test::TestInternet internet;
  ScratchGame scratch;
  // Members are initialised in declaration order, so `scratch` already exists when this path is
  // built from it.
  const std::string game = (scratch / "game").string();
  const testing::RealPack pack = testing::real_pack();

  // Points HOME and XDG_DATA_HOME into the scratch tree for the child. The paths are shell-quoted
  // because they are joined into one environment string.
  std::string environment() const {
    return "HOME=" + test::shell_quote((scratch / "home").string()) +
           " XDG_DATA_HOME=" + test::shell_quote((scratch / "data").string());
  }
  test::InvokeRun download(Json args) const {
    // Overwrites any gameDir the caller set, so every download lands in the scratch game.
    args["gameDir"] = game;
    std::vector<std::string> options = test::test_internet_options(internet);
    // The timeout and the command follow the fake-internet options, and the arguments travel as a
    // single JSON string.
    options.insert(options.end(), {"--timeout", "120", "download_mod_file", args.dump()});
    return test::run_qv_invoke(QV_INVOKE_PATH, options, environment());
  }
  // All pack installs share filename, subfolder and content type. Only the URL and the operationId
  // differ, and the operationId is what tags this run's progress events.
  test::InvokeRun install_pack(const std::string& url, const std::string& operation) const {
    return download({{"operationId", operation},
                     {"url", url},
                     {"filename", "128mb.mrpack"},
                     {"subfolder", "The 128MB Pack"},
                     {"contentType", "modpack"}});
  }
  // Serves a pack at `url` built from `index` and the real overrides plus `extra` entries.
  void serve_pack(const std::string& url, const Json& index,
                  std::vector<std::pair<std::string, std::string>> extra = {}) {
    // Works on a copy, so the fixture's `pack.overrides` never gains a case's extras. The extras
    // follow the real overrides in the archive, e.g. `overrides/../evil.txt` for the zip-slip
    // case.
    auto entries = pack.overrides;
    entries.insert(entries.end(), extra.begin(), extra.end());
    internet.route(url, Route::text(testing::build_mrpack(index, entries)));
  }
  std::string error_of(const test::InvokeRun& run) const {
    const auto answers = run.answers();
    // Yields "" unless the run gave exactly one answer and it carries "error", so a run with no
    // answer or several never matches a non-empty expected prefix.
    return answers.size() == 1 && answers[0].contains("error") ? answers[0]["error"].get<std::string>() : "";
  }
  // Collects what an install could leave behind: top-level entries named ".quorvane-…", and paths
  // anywhere below the game folder that hold ".taviskbackup" or end in ".tmp". An empty result
  // means nothing was left.
  std::vector<std::string> scratch_left() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(scratch / "game"))
      if (entry.path().filename().string().starts_with(".quorvane-")) left.push_back(entry.path().filename());
    for (const auto& [path, content] : scratch.files("game"))
      if (path.find(".taviskbackup") != std::string::npos || path.ends_with(".tmp")) left.push_back(path);
    return left;
  }
};

TEST_F(ContentDownloadE2E, RealPackInstallsEndToEndAndReinstallsOnlyItsOwnFiles) {
  // The player's own files at two paths the pack wants: a mod and an override.
  scratch.write("game/mods/no-telemetry-1.7.0.jar", "player's own build");
  scratch.write("game/options.txt", "player's options");
  serve_pack(std::string(kPackUrl), pack.index);
  // Routes each file the index lists, so the binary can fetch every one of them.
  testing::serve_pack_files(internet, pack.index);

  const test::InvokeRun first = install_pack(std::string(kPackUrl), "op-1");
  // On failure, shows the child's last output line.
  ASSERT_EQ(first.status, 0) << first.lines.back();

  // Events: every one tagged, the phases in order, one "files" step per fetched file.
  std::vector<std::string> fetched;
  // The player's jar sits at the pack's path for that mod, so the install is expected to skip
  // fetching it. options.txt is an override, not an index file, so it never enters this list.
  for (const auto& path : index_paths(pack.index))
    if (path != "mods/no-telemetry-1.7.0.jar") fetched.push_back(path);
  std::vector<std::string> phases;
  std::vector<std::string> files_seen;
  for (const Json& event : first.events("content-install-progress")) {
    EXPECT_EQ(event["operationId"], "op-1");
    EXPECT_EQ(event["category"], "modpacks");
    // Records a phase only when it differs from the previous event's phase. A phase that came back
    // later would therefore appear twice and fail the order check below.
    if (phases.empty() || phases.back() != event["phase"]) phases.push_back(event["phase"]);
    if (event["phase"] != "files") continue;
    EXPECT_EQ(event["filesTotal"], fetched.size());
    const std::string current = event["currentFile"];
    if (files_seen.empty() || files_seen.back() != current) files_seen.push_back(current);
    // Several events may name the same current file, and filesDone must count the files before it.
    // For example, while the third distinct file is current, filesDone must be 2.
    EXPECT_EQ(event["filesDone"], files_seen.size() - 1) << current;
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"prepare", "download", "extract", "files", "install", "done"}));
  EXPECT_EQ(files_seen, fetched);

  // Every fetched file verified and in place; the player's files kept and never fetched.
  ModpackRecord expected;
  // The record is expected to carry the same string as both its id and its version.
  expected.id = expected.version = "0.0.1a";
  expected.name = "The 128MB Pack";
  expected.loader = "fabric";
  for (const auto& [entry, content] : pack.overrides) {
    // Registry keys are archive names with the "overrides/" prefix removed. options.txt is skipped
    // because the player's copy was kept and the pack does not own it.
    const std::string key = entry.substr(std::string("overrides/").size());
    if (key == "options.txt") continue;
    EXPECT_EQ(scratch.read("game/" + key), content) << key;
    expected.files.push_back(key);
    // Hashes of overrides are SHA-512 hex computed from their bytes, while hashes of index files
    // are taken from the index's own "sha512" entry.
    expected.file_hashes[key] = net::digest_hex(net::DigestKind::Sha512, content);
    expected.total_size += content.size();
  }
  for (const Json& file : pack.index["files"]) {
    const std::string key = file["path"];
    if (key == "mods/no-telemetry-1.7.0.jar") continue;
    // `pack_file_body(size)` gives the bytes the fake internet serves for a file of that size.
    EXPECT_EQ(scratch.read("game/" + key), testing::pack_file_body(file["fileSize"])) << key;
    expected.files.push_back(key);
    expected.file_hashes[key] = file["hashes"]["sha512"];
    expected.total_size += file["fileSize"].get<std::uint64_t>();
  }
  EXPECT_EQ(scratch.read("game/mods/no-telemetry-1.7.0.jar"), "player's own build");
  EXPECT_EQ(scratch.read("game/options.txt"), "player's options");
  // Zero requests for the jar's download path shows it was never fetched, not fetched and then set
  // aside.
  EXPECT_EQ(internet.request_count("cdn.modrinth.com", "/data/hg77g4Pw/versions/l9SfLZDA/no-telemetry-1.7.0.jar"), 0u);
  // Every logged request, including the one for the pack archive itself, must carry the launcher's
  // user-agent prefix.
  for (const auto& logged : internet.requests())
    EXPECT_TRUE(logged.headers.at("user-agent").starts_with("Quorvane/1.4.0 (")) << logged.headers.at("user-agent");

  auto registry = read_installed_modpacks(scratch.game());
  ASSERT_TRUE(registry) << registry.error();
  ASSERT_EQ(registry->size(), 1u);
  // installed_at is set when the install happens, so it is copied from the registry before the
  // whole-record comparison.
  expected.installed_at = registry->front().installed_at;
  EXPECT_EQ(registry->front(), expected);
  EXPECT_TRUE(scratch_left().empty());

  // The second install replaces the pack's unchanged files and keeps the one the player edited.
  scratch.write("game/config/sodium-options.json", "player's edit");
  // Inodes tell a replaced file from an untouched one, since a replacement gets a new inode even
  // when its bytes are the same.
  const ino_t sodium = inode_of(scratch / "game/mods/sodium-fabric-mc1.20.2-0.5.3.jar");
  const ino_t edited = inode_of(scratch / "game/config/sodium-options.json");
  const test::InvokeRun second = install_pack(std::string(kPackUrl), "op-2");
  ASSERT_EQ(second.status, 0) << second.lines.back();
  // The unchanged pack jar has a new inode, so the reinstall replaced it.
  EXPECT_NE(inode_of(scratch / "game/mods/sodium-fabric-mc1.20.2-0.5.3.jar"), sodium);
  // The edited config keeps both its inode and its bytes, so the reinstall left it alone.
  EXPECT_EQ(inode_of(scratch / "game/config/sodium-options.json"), edited);
  EXPECT_EQ(scratch.read("game/config/sodium-options.json"), "player's edit");
  EXPECT_EQ(scratch.read("game/mods/no-telemetry-1.7.0.jar"), "player's own build");
  registry = read_installed_modpacks(scratch.game());
  ASSERT_TRUE(registry) << registry.error();
  ASSERT_EQ(registry->size(), 1u);
  // The edited file leaves the pack's ownership. It drops out of files and hashes, and its
  // override's byte count comes off total_size.
  std::erase(expected.files, "config/sodium-options.json");
  for (const auto& [entry, content] : pack.overrides)
    if (entry == "overrides/config/sodium-options.json") expected.total_size -= content.size();
  expected.file_hashes.erase("config/sodium-options.json");
  expected.installed_at = registry->front().installed_at;
  EXPECT_EQ(registry->front(), expected);
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(ContentDownloadE2E, FaultsLeaveTheGameDirectoryExactlyAsItWas) {
  scratch.write("game/mods/no-telemetry-1.7.0.jar", "player's own build");
  scratch.write("game/saves/Old/level.dat", "old world");
  serve_pack(std::string(kPackUrl), pack.index);
  testing::serve_pack_files(internet, pack.index);
  // `before` is taken after a successful setup install, and every fault case below must leave the
  // directory exactly as this snapshot shows.
  ASSERT_EQ(install_pack(std::string(kPackUrl), "setup").status, 0);
  const auto before = scratch.snapshot("game");

  const Json last = pack.index["files"].back();
  const std::string last_path = last["path"];
  // The index with its last file changed by `change`, or one more file.
  auto with_last = [&](auto change) {
    // Each case edits its own copy of the index. Only the last file is changed, or a copy of it is
    // added under another path.
    Json index = pack.index;
    change(index["files"].back());
    return index;
  };
  auto with_extra_file = [&](const std::string& path) {
    Json index = pack.index;
    // The added file reuses the last file's hashes, size and downloads, so only its path differs.
    Json extra = last;
    extra["path"] = path;
    index["files"].push_back(extra);
    return index;
  };
  // Serves generated bytes of the last file's size but cuts the stream after 100,000 bytes.
  internet.route("https://cdn.modrinth.com/data/faults/drop.jar",
                 Route{.generated_size = last["fileSize"].get<std::uint64_t>(), .drop_after = 100'000});
  // The redirect case expects the 302 itself as the error. The check after the loop expects no
  // request to reach the redirect's host.
  internet.route("https://cdn.modrinth.com/data/faults/moved.jar", Route::redirect("https://evil.example/x.jar"));

  struct Case {
    std::string name;
    Json index;
    std::vector<std::pair<std::string, std::string>> extra_entries;
    std::string error;
  };
  // Each case gives its name (also its URL stem and operationId), its index, extra archive entries
  // and an expected error prefix. The "drop" case checks only the prefix.
  const std::vector<Case> cases = {
      {"digest", with_last([](Json& file) { file["hashes"] = testing::digests_of("other bytes"); }), {},
       "Hash mismatch for " + last_path},
      {"drop", with_last([](Json& file) { file["downloads"] = {"https://cdn.modrinth.com/data/faults/drop.jar"}; }),
       {}, "Download stream error: "},
      {"untrusted", with_last([](Json& file) { file["downloads"] = {"https://evil.example/sodium.jar"}; }), {},
       "No trusted HTTPS download URL for " + last_path},
      {"redirect", with_last([](Json& file) { file["downloads"] = {"https://cdn.modrinth.com/data/faults/moved.jar"}; }),
       {}, "Failed to download " + last_path + ": HTTP 302 Found"},
      {"registry", with_extra_file("installed_modpacks.json"), {}, "Modpack files may not replace launcher metadata"},
      {"outside", with_extra_file("../outside.jar"), {}, "Unsafe relative path: ../outside.jar"},
      {"zip-slip", pack.index, {{"overrides/../evil.txt", "evil"}}, "Unsafe relative path: ../evil.txt"},
  };
  for (const auto& c : cases) {
    // Each case gets its own URL, so routes from earlier cases are never reused.
    const std::string url = "https://cdn.modrinth.com/data/faults/" + c.name + ".mrpack";
    serve_pack(url, c.index, c.extra_entries);
    const test::InvokeRun run = install_pack(url, c.name);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_TRUE(error_of(run).starts_with(c.error)) << c.name << ": " << error_of(run);
    // The directory must equal the post-setup snapshot: nothing added, removed or changed.
    EXPECT_EQ(scratch.snapshot("game"), before) << c.name;
    // The last progress event must not report the "done" phase.
    EXPECT_EQ(run.events("content-install-progress").back()["phase"] == "done", false) << c.name;
  }
  EXPECT_EQ(internet.request_count("evil.example", "/sodium.jar") + internet.request_count("evil.example", "/x.jar"),
            0u);

  // A world package holding a link.
  testing::RawZipEntry link = testing::zip_entry("overrides/saves/New/session.lock", "/etc/passwd");
  // Mode 0120777 marks the entry as a symbolic link with rwx for all, so its content is read as
  // the link's target.
  link.unix_mode = 0120777;
  internet.route("https://cdn.modrinth.com/data/faults/world.zip",
                 Route::text(testing::build_zip({testing::zip_entry("overrides/saves/New/level.dat", "new"), link})));
  // A map download with no operationId must be refused on the link entry and leave the directory
  // unchanged.
  const test::InvokeRun world = download(
      {{"url", "https://cdn.modrinth.com/data/faults/world.zip"}, {"filename", "world.zip"}, {"contentType", "maps"}});
  EXPECT_EQ(error_of(world), "Map package contains a symbolic link: overrides/saves/New/session.lock");
  EXPECT_EQ(scratch.snapshot("game"), before);
  // Also checks that the outside and zip-slip cases wrote nothing beside the game directory.
  EXPECT_FALSE(fs::exists(scratch / "outside.jar"));
  EXPECT_FALSE(fs::exists(scratch / "evil.txt"));
}

// ---- a launcher killed mid-way, and installs side by side ----

// The hidden temporary of the download of `filename` in `folder` once it holds
// `size` bytes; nothing when none does within two minutes.
std::optional<fs::path> await_temp_of(const fs::path& folder, const std::string& filename, std::uintmax_t size) {
  // Polls the folder every 10 ms until the two-minute deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      // The name of a matching temporary looks like ".running.zip.<anything>.tmp".
      const std::string name = entry.path().filename();
      std::error_code gone;
      // `file_size` is given an error_code because a temporary may vanish between listing and
      // sizing, and a vanished entry is skipped.
      if (name.starts_with("." + filename + ".") && name.ends_with(".tmp") && entry.file_size(gone) >= size && !gone)
        return entry.path();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST_F(ContentDownloadE2E, TheNextCommandSweepsAKilledDownloadsTemporaryAndKeepsARunningOnes) {
  // Each body is 1,048,576 bytes, held after 65,536, so a download stops mid-body until
  // `release_held`.
  constexpr std::uint64_t kSize = 1 << 20;
  constexpr std::size_t kHeldAt = 1 << 16;
  const fs::path packs = scratch / "game/resourcepacks";
  fs::create_directories(packs);
  auto args_of = [&](const std::string& name) {
    const std::string url = "https://cdn.modrinth.com/data/held/" + name;
    internet.route(url, Route{.generated_size = kSize, .hold_after = kHeldAt});
    return Json{{"url", url}, {"filename", name}, {"contentType", "resourcepack"}};
  };

  // One launcher's download, held mid-body while the rest happens.
  test::InvokeRun running;
  const Json running_args = args_of("running.zip");
  // Runs on another thread because `download` blocks until the held body is released.
  std::thread running_launcher([&] { running = download(running_args); });
  // The running download must reach its held point before the second launcher starts.
  const auto running_temp = await_temp_of(packs, "running.zip", kHeldAt);
  EXPECT_TRUE(running_temp) << "the running download never reached its held part";

  // Another launcher's download of the same folder, killed mid-body.
  Json killed_args = args_of("killed.zip");
  // The argument list is built by hand rather than through `download`, since this child is killed,
  // not awaited.
  killed_args["gameDir"] = game;
  std::vector<std::string> options = test::test_internet_options(internet);
  options.insert(options.end(), {"--timeout", "120", "download_mod_file", killed_args.dump()});
  std::optional<fs::path> killed_temp;
  {
    testing::LauncherChild killed(QV_INVOKE_PATH, options, environment());
    killed_temp = await_temp_of(packs, "killed.zip", kHeldAt);
    EXPECT_TRUE(killed_temp) << "the killed download never reached its held part";
    // The test expects the kill to find the process still running.
    EXPECT_TRUE(killed.kill()) << "the download had ended before the kill";
  }

  // The next content command, of another content type, sweeps only the killed one's.
  const test::InvokeRun listed = test::run_qv_invoke(
      QV_INVOKE_PATH, {"list_mods", Json{{"gameDir", game}, {"contentType", "mods"}}.dump()}, environment());
  EXPECT_EQ(listed.status, 0);
  // The sweep comes from a list of "mods" while both temporaries sit in resourcepacks. The killed
  // download's temporary must be gone and the running one's kept.
  EXPECT_FALSE(killed_temp && fs::exists(*killed_temp)) << "the killed download's temporary stayed";
  EXPECT_TRUE(running_temp && fs::exists(*running_temp)) << "the running download's temporary was taken";

  // Releases the held routes so the running download can finish, and joins before `running` is
  // read.
  internet.release_held();
  running_launcher.join();
  EXPECT_EQ(running.status, 0);
  // Only running.zip remains, holding the full generated bytes 0..kSize, so neither temporary is
  // left.
  EXPECT_EQ(scratch.files("game/resourcepacks"),
            (std::map<std::string, std::string>{{"running.zip", test::generated_bytes(0, kSize)}}));
}

// A large override count per generated edition, which gives the killed update many files to
// replace.
constexpr int kManyOverrides = 1000;

// Whether a hidden name of an unfinished content change lies below the game directory.
bool has_change_leftovers(const ScratchGame& scratch) {
  // Looks for the names of an unfinished change: anything holding ".tavisk" or "content-journal",
  // or starting with ".quorvane-" or ".installed_modpacks.".
  for (const auto& [path, content] : scratch.files("game"))
    if (path.find(".tavisk") != std::string::npos || path.find("content-journal") != std::string::npos ||
        path.starts_with(".quorvane-") || path.starts_with(".installed_modpacks."))
      return true;
  return false;
}

// The edition of the generated pack "pack" that the game directory holds as a
// whole, its files and its record alike; 0 for a mix or leftovers.
int whole_edition(const ScratchGame& scratch, const std::vector<testing::PackEdition>& editions) {
  // Leftovers, an unreadable registry, or a registry not holding exactly one record all count as a
  // mix.
  if (has_change_leftovers(scratch)) return 0;
  auto registry = read_installed_modpacks(scratch.game());
  if (!registry || registry->size() != 1) return 0;
  const ModpackRecord& record = registry->front();
  for (std::size_t e = 0; e < editions.size(); ++e) {
    // The record must list exactly the edition's overrides plus two more files. Each override's
    // bytes and recorded SHA-512 must match.
    bool whole = record.files.size() == editions[e].entries.size() + 2;
    for (const auto& [entry, content] : editions[e].entries) {
      const std::string key = entry.substr(std::string("overrides/").size());
      whole = whole && scratch.read("game/" + key) == content &&
              record.file_hashes.at(key) == net::digest_hex(net::DigestKind::Sha512, content);
    }
    // Each index file's bytes must equal the body served for its size.
    for (const Json& file : editions[e].index["files"])
      whole =
          whole && scratch.read("game/" + file["path"].get<std::string>()) == testing::pack_file_body(file["fileSize"]);
    // The result is one-based, e.g. a directory matching `editions[1]` returns 2, which keeps 0
    // for "no whole edition".
    if (whole) return static_cast<int>(e) + 1;
  }
  return 0;
}

TEST_F(ContentDownloadE2E, AnUpdateKilledAsItsFirstBackupAppearsIsWholeAgainAtTheNextCommand) {
  const std::vector<testing::PackEdition> editions = {testing::serve_pack_edition(internet, "pack", 1, kManyOverrides),
                                                      testing::serve_pack_edition(internet, "pack", 2, kManyOverrides)};
  auto args_of = [&](const testing::PackEdition& pack) {
    return Json{{"url", pack.url}, {"filename", "pack.mrpack"}, {"contentType", "modpack"}};
  };
  // After installing edition 1, `whole_edition` must report exactly 1.
  ASSERT_EQ(download(args_of(editions[0])).status, 0);
  ASSERT_EQ(whole_edition(scratch, editions), 1);

  // The update, killed as the first file it replaces is moved to its backup.
  testing::EntryWatch backups(scratch / "game/config/pack");
  Json update_args = args_of(editions[1]);
  update_args["gameDir"] = game;
  std::vector<std::string> options = test::test_internet_options(internet);
  options.insert(options.end(), {"--timeout", "120", "download_mod_file", update_args.dump()});
  testing::LauncherChild update(QV_INVOKE_PATH, options, environment());
  ASSERT_TRUE(backups.await([](std::string_view name) { return name.ends_with(".taviskbackup"); }, update.pid(),
                            std::chrono::seconds(120)));
  EXPECT_TRUE(update.kill()) << "the update had ended before the kill";

  // The next command, whatever it is, finds the game directory whole: the update undone, or finished.
  const test::InvokeRun listed = test::run_qv_invoke(
      QV_INVOKE_PATH, {"list_mods", Json{{"gameDir", game}, {"contentType", "modpacks"}}.dump()}, environment());
  ASSERT_EQ(listed.status, 0);
  const int settled = whole_edition(scratch, editions);
  // Either edition may be whole after the next command, but not a mix.
  EXPECT_TRUE(settled == 1 || settled == 2) << "a mix after the kill";

  // The same update again: the pack owns every one of its files, and its deletion takes them all.
  ASSERT_EQ(download(args_of(editions[1])).status, 0);
  // Installing edition 2 again must leave edition 2 whole, so the pack owns every file.
  EXPECT_EQ(whole_edition(scratch, editions), 2);
  // The pack is deleted through its registry name "pack.modpack".
  const test::InvokeRun deleted = test::run_qv_invoke(
      QV_INVOKE_PATH,
      {"delete_mod", Json{{"gameDir", game}, {"filename", "pack.modpack"}, {"contentType", "modpacks"}}.dump()},
      environment());
  ASSERT_EQ(deleted.status, 0);
  // Nothing may remain below the game directory besides the registry, which must be the empty JSON
  // array.
  EXPECT_TRUE(scratch.game_files().empty());
  EXPECT_EQ(scratch.read("game/installed_modpacks.json"), "[]");
}

TEST_F(ContentDownloadE2E, FourPacksFromTwoLaunchersAtOnceKeepEveryRecord) {
  std::vector<testing::PackEdition> packs;
  // Four one-edition packs, "a" to "d", with 50 overrides each.
  for (const std::string id : {"a", "b", "c", "d"}) packs.push_back(testing::serve_pack_edition(internet, id, 1, 50));
  // Two launchers, each starting two installs together.
  auto launcher = [&](std::size_t first) {
    // Queues two downloads before a single wait, so both installs of a launcher run at once.
    // `first` = 0 takes packs a and b, and 2 takes c and d.
    std::vector<Json> steps;
    for (std::size_t i = first; i < first + 2; ++i)
      steps.push_back(test::command(
          "download_mod_file",
          {{"gameDir", game}, {"url", packs[i].url}, {"filename", "pack.mrpack"}, {"contentType", "modpack"}}));
    steps.push_back(test::wait_answers());
    std::vector<std::string> options = test::test_internet_options(internet);
    options.insert(options.end(), {"--timeout", "120"});
    // Each launcher writes its own script file, so the two scripts never overwrite each other.
    return test::run_qv_script(QV_INVOKE_PATH, scratch / ("launcher" + std::to_string(first) + ".jsonl"), steps,
                               options, environment());
  };
  std::vector<test::InvokeRun> runs(2);
  // The second launcher runs on a thread so it overlaps the first.
  std::thread second([&] { runs[1] = launcher(2); });
  runs[0] = launcher(0);
  second.join();
  EXPECT_EQ(runs[0].status, 0);
  EXPECT_EQ(runs[1].status, 0);

  auto registry = read_installed_modpacks(scratch.game());
  ASSERT_TRUE(registry) << registry.error();
  std::set<std::string> ids;
  std::size_t owned = 0;
  // Each record's files must still hash to what the record holds.
  for (const auto& record : *registry) {
    ids.insert(record.id);
    owned += record.files.size();
    for (const auto& path : record.files)
      EXPECT_EQ(net::digest_hex(net::DigestKind::Sha512, scratch.read("game/" + path)), record.file_hashes.at(path));
  }
  EXPECT_EQ(ids, (std::set<std::string>{"a", "b", "c", "d"}));
  // The sum of file counts over all records must equal the count `game_files` reports.
  EXPECT_EQ(owned, scratch.game_files().size()) << "every file belongs to one pack";
  EXPECT_FALSE(has_change_leftovers(scratch));
}

}  // namespace
}  // namespace qv
