#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "game_writes.h"
#include "launcher_child.h"
#include "pack_fixture.h"
#include "qv_invoke_run.h"
#include "scratch_game.h"
#include "test_internet.h"
#include "zip_builder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::GameWrite;
using testing::ScratchGame;
using Files = std::map<std::string, std::string>;

constexpr int kOverrides = 1500;
constexpr GameWrite kGameWrites[] = {GameWrite::InPlace, GameWrite::RemovedAndWrittenAgain,
                                     GameWrite::SameLengthTimeKept};

// Installs killed half-way through their moves, after which the game writes
// some of the files they placed anew before the next launcher command.
class RewrittenFilesE2E : public ::testing::Test {
 protected:
  test::TestInternet internet;
  ScratchGame scratch;
  const std::string game = (scratch / "game").string();

  RewrittenFilesE2E() { scratch.write("game/mods/own.jar", "the player's"); }

  std::vector<std::string> command(const std::string& name, Json args) const {
    args["gameDir"] = game;
    auto options = test::test_internet_options(internet);
    options.insert(options.end(), {"--credentials", "memory", "--timeout", "300", name, args.dump()});
    return options;
  }
  static Json download(const std::string& url, const std::string& filename, const std::string& type) {
    return Json{{"url", url}, {"filename", filename}, {"contentType", type}};
  }
  test::InvokeRun invoke(const std::string& name, Json args) const {
    return test::run_qv_invoke(QV_INVOKE_PATH, command(name, std::move(args)), test::home_environment(scratch / "home"));
  }
  test::InvokeRun list() const { return invoke("list_mods", {{"contentType", "mods"}}); }

  // Starts `args`' download in a launcher of its own and kills it once `seen`
  // says that enough has arrived in `folder`.
  void kill_when(const Json& args, const fs::path& folder, const std::function<bool(std::string_view)>& seen) {
    testing::EntryWatch watch(folder);
    testing::LauncherChild child(QV_INVOKE_PATH, command("download_mod_file", args),
                                 test::home_environment(scratch / "home"));
    ASSERT_TRUE(watch.await(seen, child.pid(), std::chrono::seconds(120))) << "the install never got there";
    ASSERT_TRUE(child.kill()) << "the install had ended before the kill";
  }
  // Kills a pack install once `count` of its files are in "config/pack".
  void kill_after_placing(const testing::PackEdition& pack, int count) {
    int placed = 0;
    kill_when(download(pack.url, "pack.mrpack", "modpacks"), scratch / "game/config/pack",
              [&](std::string_view name) { return !name.starts_with('.') && ++placed == count; });
  }

  // The game writes three of `candidates` anew, one each way; their paths
  // below the game directory mapped to what they now hold.
  Files game_writes_three(const std::vector<std::string>& candidates) const {
    EXPECT_GE(candidates.size(), 3u);
    Files written;
    for (std::size_t i = 0; i < 3 && i < candidates.size(); ++i)
      written[candidates[i]] = testing::write_as_game(scratch / "game" / candidates[i], kGameWrites[i]);
    return written;
  }
  // The files of the pack's "config/pack" that hold `content_of` their number.
  std::vector<std::string> pack_files_holding(const std::function<std::string(int)>& content_of) const {
    std::vector<std::string> found;
    for (int i = 0; i < kOverrides; ++i) {
      const std::string path = "config/pack/f" + std::to_string(i) + ".txt";
      if (test::read_text(scratch / "game" / path) == content_of(i)) found.push_back(path);
    }
    return found;
  }
  std::string registry() const { return test::read_text(scratch / "game/installed_modpacks.json"); }
};

std::string edition_file(int edition, int i) {
  return "pack edition " + std::to_string(edition) + " file " + std::to_string(i);
}

Files with(Files files, const Files& more) {
  for (const auto& [path, content] : more) files[path] = content;
  return files;
}

TEST_F(RewrittenFilesE2E, AKilledPackInstallKeepsTheFilesTheGameWroteSinceAndInstallsAroundThem) {
  const auto pack = testing::serve_pack_edition(internet, "pack", 1, kOverrides);
  // The player's own file at a path the pack wants, which also makes the folder to watch.
  scratch.write("game/config/pack/f7.txt", "the player's f7");
  const Files before = scratch.game_files();
  kill_after_placing(pack, 300);
  const auto placed = pack_files_holding([](int i) { return edition_file(1, i); });
  ASSERT_LT(placed.size(), std::size_t{kOverrides} - 1) << "killed half-way";
  const Files written = game_writes_three(placed);

  ASSERT_EQ(list().status, 0);
  // The install is undone but for what the game wrote; nothing of the launcher's is left.
  EXPECT_EQ(scratch.game_files(), with(before, written));
  EXPECT_EQ(registry(), "");

  ASSERT_EQ(invoke("download_mod_file", download(pack.url, "pack.mrpack", "modpacks")).status, 0);
  const Files after = scratch.game_files();
  for (const auto& [path, content] : with(written, {{"config/pack/f7.txt", "the player's f7"}}))
    EXPECT_EQ(after.at(path), content) << path;
  EXPECT_EQ(after.at("config/pack/f11.txt"), edition_file(1, 11));
  EXPECT_EQ(after.size(), before.size() + kOverrides - 1 + 2);
}

TEST_F(RewrittenFilesE2E, AKilledPackUpdateKeepsTheFilesTheGameWroteSinceWithTheEarlierOnesBeside) {
  const auto first = testing::serve_pack_edition(internet, "pack", 1, kOverrides);
  const auto second = testing::serve_pack_edition(internet, "pack", 2, kOverrides);
  ASSERT_EQ(invoke("download_mod_file", download(first.url, "pack.mrpack", "modpacks")).status, 0);
  const Files before = scratch.game_files();
  const std::string registry_before = registry();
  kill_after_placing(second, 300);
  const auto placed = pack_files_holding([](int i) { return edition_file(2, i); });
  ASSERT_LT(placed.size(), std::size_t{kOverrides}) << "killed half-way";
  const Files written = game_writes_three(placed);

  ASSERT_EQ(list().status, 0);
  // The first edition is back but for what the game wrote; its bytes of those names lie beside them.
  Files expected = with(before, written);
  for (const auto& [path, content] : written) expected[path + ".restored"] = before.at(path);
  EXPECT_EQ(scratch.game_files(), expected);
  EXPECT_EQ(registry(), registry_before);

  ASSERT_EQ(invoke("download_mod_file", download(second.url, "pack.mrpack", "modpacks")).status, 0);
  const Files after = scratch.game_files();
  for (const auto& [path, content] : written) {
    EXPECT_EQ(after.at(path), content) << path;
    EXPECT_EQ(after.at(path + ".restored"), before.at(path)) << path;
  }
  for (int i = 0; i < kOverrides; ++i) {
    const std::string path = "config/pack/f" + std::to_string(i) + ".txt";
    if (!written.contains(path)) {
      EXPECT_EQ(after.at(path), edition_file(2, i)) << path;
    }
  }
}

TEST_F(RewrittenFilesE2E, AKilledWorldPackageKeepsTheFilesTheGameWroteSinceAndTheirWorld) {
  std::vector<testing::RawZipEntry> entries;
  for (const std::string world : {"Alpha", "Beta", "Gamma"}) {
    entries.push_back(testing::zip_entry("overrides/saves/" + world + "/level.dat", world + " level"));
    for (int i = 0; i < 500; ++i)
      entries.push_back(testing::zip_entry("overrides/saves/" + world + "/region/r." + std::to_string(i) + ".mca",
                                           world + " region " + std::to_string(i)));
  }
  const std::string url = "https://cdn.modrinth.com/data/maps/worlds.zip";
  internet.route(url, test::Route::text(testing::build_zip(entries)));
  scratch.write("game/saves/Mine/level.dat", "the player's world");
  const Files before = scratch.game_files();
  // Alpha is whole once Beta's folder is made; Gamma is still to come.
  kill_when(download(url, "worlds.zip", "maps"), scratch / "game/saves",
            [](std::string_view name) { return name == "Beta"; });
  const Files written = game_writes_three({"saves/Alpha/level.dat", "saves/Alpha/region/r.1.mca",
                                           "saves/Alpha/region/r.2.mca"});

  ASSERT_EQ(list().status, 0);
  EXPECT_EQ(scratch.game_files(), with(before, written));
  EXPECT_FALSE(fs::exists(scratch / "game/saves/Beta"));
  EXPECT_FALSE(fs::exists(scratch / "game/saves/Gamma"));

  // The game's files make Alpha a world of the player's now: the package does not merge into it.
  const auto again = invoke("download_mod_file", download(url, "worlds.zip", "maps"));
  EXPECT_EQ(again.answers().back()["error"], "Refusing to merge map into existing world: Alpha");
  EXPECT_EQ(scratch.game_files(), with(before, written));
}

}  // namespace
}  // namespace qv
