#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "crash_child.h"
#include "mods/isolation/mod_isolation.h"
#include "mods/items/content_listing.h"
#include "rename_faults.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

std::string sync(const ScratchGame& scratch, std::string_view version, bool isolate = true) {
  auto synced = sync_isolated_mods((scratch / "game").string(), version, isolate);
  return synced ? "ok" : synced.error();
}

void put(const ScratchGame& scratch, const std::string& folder, const Files& files) {
  for (const auto& [name, content] : files) scratch.write("game/" + folder + "/" + name, content);
}

Files mods(const ScratchGame& scratch) { return scratch.files("game/mods"); }
Files set_of(const ScratchGame& scratch, const std::string& version) {
  return scratch.files("game/version_mods/" + version);
}

bool has_sync_folder(const ScratchGame& scratch) {
  for (const auto& entry : fs::directory_iterator(scratch / "game"))
    if (entry.path().filename().string().starts_with(".quorvane-mod-sync-")) return true;
  return false;
}

// Every file content below mods and version_mods, wherever it lies.
std::multiset<std::string> mod_contents(const ScratchGame& scratch) {
  std::multiset<std::string> found;
  for (std::string folder : {"game/mods", "game/version_mods"})
    if (fs::exists(scratch / folder))
      for (const auto& [path, content] : scratch.files(folder))
        if (!fs::path(path).filename().string().starts_with(".")) found.insert(content);
  return found;
}

TEST(SyncIsolatedMods, DoesNothingWhenOffOrBlankAndRefusesABadIdFirst) {
  ScratchGame scratch;
  put(scratch, "mods", {{"x.jar", "x"}});
  EXPECT_EQ(sync(scratch, "1.20.1", false), "ok");
  EXPECT_EQ(sync(scratch, " \t "), "ok");
  EXPECT_EQ(sync(scratch, "a/b"), "Invalid version ID: Version ID contains invalid path characters");
  EXPECT_EQ(sync(scratch, "1.20.1?"), "Invalid version ID: Version ID contains invalid character: '?'");
  EXPECT_EQ(mods(scratch), (Files{{"x.jar", "x"}}));
  EXPECT_FALSE(fs::exists(scratch / "game/version_mods"));
}

TEST(SyncIsolatedMods, FirstLaunchMakesModsTheVersionsSet) {
  ScratchGame scratch;
  put(scratch, "mods", {{"x.jar", "x"}, {"y.jar.disabled", "y"}, {"options.txt", "player's"}, {"sub/z.jar", "z"}});
  put(scratch, "version_mods/A", {{"w.jar", "w"}, {"v.jar.disabled", "v"}});
  EXPECT_EQ(sync(scratch, " A "), "ok");
  EXPECT_EQ(set_of(scratch, "A"),
            (Files{{"x.jar", "x"}, {"y.jar.disabled", "y"}, {"w.jar", "w"}, {"v.jar.disabled", "v"}}));
  EXPECT_EQ(mods(scratch), (Files{{".active_version", "A"},
                                  {"x.jar", "x"},
                                  {"w.jar", "w"},
                                  {"options.txt", "player's"},
                                  {"sub/z.jar", "z"}}));
  EXPECT_FALSE(has_sync_folder(scratch));
}

TEST(SyncIsolatedMods, AToBToARestoresExactlyAsSetAndKeepsThePlayersFile) {
  ScratchGame scratch;
  const Files a_set = {{"a1.jar", "a1"}, {"a2.jar", "a2"}, {"a3.jar.disabled", "a3"}};
  put(scratch, "mods", a_set);
  put(scratch, "version_mods/B", {{"b1.jar", "b1"}, {"b2.jar.disabled", "b2"}});
  ASSERT_EQ(sync(scratch, "A"), "ok");
  const Files a_mods = {{".active_version", "A"}, {"a1.jar", "a1"}, {"a2.jar", "a2"}};
  EXPECT_EQ(mods(scratch), a_mods);

  ASSERT_EQ(sync(scratch, "B"), "ok");
  EXPECT_EQ(mods(scratch), (Files{{".active_version", "B"}, {"b1.jar", "b1"}}));
  EXPECT_EQ(set_of(scratch, "A"), a_set);
  scratch.write("game/mods/own.jar", "the player's own");

  ASSERT_EQ(sync(scratch, "A"), "ok");
  EXPECT_EQ(mods(scratch), a_mods);
  EXPECT_EQ(set_of(scratch, "A"), a_set);
  EXPECT_EQ(set_of(scratch, "B"),
            (Files{{"b1.jar", "b1"}, {"b2.jar.disabled", "b2"}, {"own.jar", "the player's own"}}));
  EXPECT_FALSE(has_sync_folder(scratch));
}

TEST(SyncIsolatedMods, AMarkerThatNamesNoVersionCountsAsNone) {
  for (const std::string& marker : std::vector<std::string>{"../../etc", "", "A/B", "\xFF\xFE"}) {
    ScratchGame scratch;
    put(scratch, "mods", {{".active_version", marker}, {"x.jar", "x"}});
    EXPECT_EQ(sync(scratch, "B"), "ok");
    EXPECT_EQ(set_of(scratch, "B"), (Files{{"x.jar", "x"}})) << marker;
    EXPECT_EQ(scratch.read("game/mods/.active_version"), "B");
  }
  ScratchGame padded;
  put(padded, "mods", {{".active_version", "\n A \t"}, {"x.jar", "x"}});
  EXPECT_EQ(sync(padded, "B"), "ok");
  EXPECT_EQ(set_of(padded, "A"), (Files{{"x.jar", "x"}}));
}

TEST(SyncIsolatedMods, StoringReplacesTheOtherStateButNeverOneStillInMods) {
  ScratchGame scratch;
  put(scratch, "version_mods/A", {{"x.jar.disabled", "old x"}});
  put(scratch, "mods", {{".active_version", "A"}, {"x.jar", "new x"}});
  EXPECT_EQ(sync(scratch, "B"), "ok");
  EXPECT_EQ(set_of(scratch, "A"), (Files{{"x.jar", "new x"}}));

  // Both states in "mods" are two files of the player's: the set keeps both.
  ScratchGame both;
  put(both, "mods", {{".active_version", "A"}, {"x.jar", "on"}, {"x.jar.disabled", "off"}});
  EXPECT_EQ(sync(both, "B"), "ok");
  EXPECT_EQ(set_of(both, "A"), (Files{{"x.jar", "on"}, {"x.jar.disabled", "off"}}));
}

// A game directory where version A is active and B is about to start.
struct SwitchScene {
  ScratchGame scratch;
  SwitchScene() {
    put(scratch, "mods", {{".active_version", "A"}, {"a1.jar", "a1"}, {"a2.jar", "a2"}, {"own.jar", "own"},
                          {"options.txt", "options"}});
    put(scratch, "version_mods/A", {{"a1.jar", "a1"}, {"a2.jar", "a2 older"}, {"a3.jar.disabled", "a3"}});
    put(scratch, "version_mods/B", {{"b1.jar", "b1"}, {"b2.jar", "b2"}, {"b3.jar.disabled", "b3"}});
  }
};

std::size_t renames_of_a_switch() {
  SwitchScene scene;
  testing::reset_rename_count();
  EXPECT_EQ(sync(scene.scratch, "B"), "ok");
  return testing::rename_count();
}

TEST(SyncIsolatedMods, AFailingRenameAtAnyStepPutsModsBackAndLosesNothing) {
  const std::size_t renames = renames_of_a_switch();
  ASSERT_GE(renames, 8u);
  for (std::size_t nth = 1; nth <= renames; ++nth) {
    SwitchScene scene;
    const Files before = mods(scene.scratch);
    const std::multiset<std::string> contents = mod_contents(scene.scratch);
    testing::arm_rename_fault(nth, testing::RenameFault::Fail);
    const std::string result = sync(scene.scratch, "B");
    testing::disarm_rename_fault();
    EXPECT_NE(result, "ok") << nth;
    if (nth == renames) {
      EXPECT_EQ(result, "Failed to update active version: " + os_error_text(EIO));
    }
    EXPECT_EQ(mods(scene.scratch), before) << nth << ": " << result;
    EXPECT_FALSE(has_sync_folder(scene.scratch)) << nth;
    for (const auto& content : contents)
      EXPECT_TRUE(mod_contents(scene.scratch).contains(content) || content == "a2 older") << nth << ": " << content;
  }
}

TEST(SyncIsolatedMods, ACrashAtAnyStepEndsWholeAtTheNextContentCommand) {
  SwitchScene reference;
  const Files before = reference.scratch.snapshot("game");
  const auto steps =
      testing::steps_of(testing::FaultSteps::RenamesAndUnlinks, [&] { EXPECT_EQ(sync(reference.scratch, "B"), "ok"); });
  const Files after = reference.scratch.snapshot("game");
  std::size_t undone = 0;
  std::size_t finished = 0;
  for (std::size_t nth = 1; nth <= steps.size(); ++nth) {
    SwitchScene scene;
    ASSERT_TRUE(testing::run_killed_at(nth, testing::FaultSteps::RenamesAndUnlinks, [&] {
      (void)sync_isolated_mods((scene.scratch / "game").string(), "B", true);
    })) << nth;
    // The page lists the mods of the next launch's version.
    EXPECT_TRUE(list_mods((scene.scratch / "game").string(), "B", "mods")) << nth;
    const Files now = scene.scratch.snapshot("game");
    EXPECT_TRUE(now == before || now == after) << "killed before " << steps[nth - 1];
    undone += now == before;
    finished += now == after;
    EXPECT_EQ(sync(scene.scratch, "B"), "ok") << nth;
    EXPECT_EQ(scene.scratch.snapshot("game"), after) << "killed before " << steps[nth - 1];
  }
  // Until "rollback" holds all of "mods" the swap is undone; from then on, finished.
  EXPECT_GT(undone, 0u);
  EXPECT_GT(finished, 0u);
}

TEST(SyncIsolatedMods, TheSyncFolderOfALauncherThatIsGoneIsRemoved) {
  SwitchScene scene;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const Files before = scene.scratch.snapshot("game");
  scene.scratch.write("game/.quorvane-mod-sync-" + std::to_string(gone) + "-12/rollback/a1.jar", "a1");
  EXPECT_TRUE(list_mods((scene.scratch / "game").string(), std::nullopt, "mods"));
  EXPECT_EQ(scene.scratch.snapshot("game"), before);
}

}  // namespace
}  // namespace qv
