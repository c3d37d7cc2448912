/*
 * Tests sync_isolated_mods, which keeps one mod set per version under version_mods/<id> and swaps
 * the active set into mods, naming it in mods/.active_version. Helpers run a sync and reduce its
 * result to "ok" or the error text, write and read folders of a scratch game, and detect leftover
 * .quorvane-mod-sync- folders. The tests cover first launch, round trips, bad markers, a failing
 * rename or a kill at each counted step, jars dropped in during a swap, failed syncs of the
 * rollback copy, and planted journals that recovery must refuse or finish. Fault hooks are armed
 * only around the single call under test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crash_child.h"
#include "mods/changes/change_journal.h"
#include "mods/isolation/mod_isolation.h"
#include "mods/isolation/mod_set_swap.h"
#include "mods/items/content_listing.h"
#include "net/body_parts.h"
#include "platform/process_mark.h"
#include "rename_faults.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Reduces the result to one comparable string; isolation is on by default because most tests want
// a swap.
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

// Any entry whose name starts with the prefix counts, whatever follows it, so a leftover from any
// launcher is caught.
bool has_sync_folder(const ScratchGame& scratch) {
  for (const auto& entry : fs::directory_iterator(scratch / "game"))
    if (entry.path().filename().string().starts_with(".quorvane-mod-sync-")) return true;
  return false;
}

// Every file content below mods and version_mods, wherever it lies.
std::multiset<std::string> mod_contents(const ScratchGame& scratch) {
  // A multiset keeps duplicates, so two jars with equal bytes both count. Names starting with a
  // dot, such as the .active_version marker, are skipped.
  std::multiset<std::string> found;
  // Checked for existence first, because version_mods may not exist before the first swap.
  for (std::string folder : {"game/mods", "game/version_mods"})
    if (fs::exists(scratch / folder))
      for (const auto& [path, content] : scratch.files(folder))
        if (!fs::path(path).filename().string().starts_with(".")) found.insert(content);
  return found;
}

// Off or whitespace-only means no sync; a bad id is refused before anything is touched, so
// version_mods never appears.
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

// With no marker, the jars already in mods merge into the named set. Mods then holds only that
// set's enabled jars, while other files and subfolders stay put.
TEST(SyncIsolatedMods, FirstLaunchMakesModsTheVersionsSet) {
  ScratchGame scratch;
  put(scratch, "mods", {{"x.jar", "x"}, {"y.jar.disabled", "y"}, {"options.txt", "player's"}, {"sub/z.jar", "z"}});
  put(scratch, "version_mods/A", {{"w.jar", "w"}, {"v.jar.disabled", "v"}});
  EXPECT_EQ(sync(scratch, " A "), "ok");
  EXPECT_EQ(set_of(scratch, "A"),
            (Files{{"x.jar", "x"}, {"y.jar.disabled", "y"}, {"w.jar", "w"}, {"v.jar.disabled", "v"}}));
  // y.jar.disabled has left mods for the set. options.txt and sub/z.jar are not top-level jars and
  // are untouched. " A " was trimmed to A.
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

  // Switching away stores A's jars into A's set and brings in only B's enabled jar, not
  // b2.jar.disabled.
  ASSERT_EQ(sync(scratch, "B"), "ok");
  EXPECT_EQ(mods(scratch), (Files{{".active_version", "B"}, {"b1.jar", "b1"}}));
  EXPECT_EQ(set_of(scratch, "A"), a_set);
  // A jar added while B is active belongs to B, and moves into B's set at the next switch.
  scratch.write("game/mods/own.jar", "the player's own");

  ASSERT_EQ(sync(scratch, "A"), "ok");
  EXPECT_EQ(mods(scratch), a_mods);
  EXPECT_EQ(set_of(scratch, "A"), a_set);
  EXPECT_EQ(set_of(scratch, "B"),
            (Files{{"b1.jar", "b1"}, {"b2.jar.disabled", "b2"}, {"own.jar", "the player's own"}}));
  EXPECT_FALSE(has_sync_folder(scratch));
}

// A marker that is not a valid id counts as no active version. The jars in mods go to B's set as
// on a first launch, and the marker is rewritten to B.
TEST(SyncIsolatedMods, AMarkerThatNamesNoVersionCountsAsNone) {
  // The markers cover path traversal, an empty marker, a slash and bytes that are not valid UTF-8.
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
  // Surrounding whitespace is trimmed from a marker, so x.jar is stored into A's set.
  EXPECT_EQ(set_of(padded, "A"), (Files{{"x.jar", "x"}}));
}

// Storing a jar replaces the set's copy in the other state: old x.jar.disabled gives way to the
// new x.jar. When mods itself holds both states, both are kept.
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

// Counts the renames of one clean switch, so the fault tests can target each step by its index.
std::size_t renames_of_a_switch() {
  SwitchScene scene;
  testing::reset_rename_count();
  EXPECT_EQ(sync(scene.scratch, "B"), "ok");
  return testing::rename_count();
}

TEST(SyncIsolatedMods, AFailingRenameAtAnyStepPutsModsBackAndLosesNothing) {
  const std::size_t renames = renames_of_a_switch();
  // A guard that the loop below really covers a swap, not a run that did almost nothing.
  ASSERT_GE(renames, 8u);
  for (std::size_t nth = 1; nth <= renames; ++nth) {
    SwitchScene scene;
    const Files before = mods(scene.scratch);
    const std::multiset<std::string> contents = mod_contents(scene.scratch);
    testing::arm_rename_fault(nth, testing::RenameFault::Fail);
    const std::string result = sync(scene.scratch, "B");
    testing::disarm_rename_fault();
    EXPECT_NE(result, "ok") << nth;
    // The marker update is expected to be the last rename, so failing that rename must give its
    // own error.
    if (nth == renames) {
      EXPECT_EQ(result, "Failed to update active version: " + os_error_text(EIO));
    }
    // Whatever step failed, mods must look exactly as it did before the call.
    EXPECT_EQ(mods(scene.scratch), before) << nth << ": " << result;
    EXPECT_FALSE(has_sync_folder(scene.scratch)) << nth;
    for (const auto& content : contents)
      EXPECT_TRUE(mod_contents(scene.scratch).contains(content) || content == "a2 older") << nth << ": " << content;
  }
}

TEST(SyncIsolatedMods, ACrashAtAnyStepEndsWholeAtTheNextContentCommand) {
  SwitchScene reference;
  const Files before = reference.scratch.snapshot("game");
  // A clean reference run records the name of each counted rename and unlink; `after` is the
  // finished state.
  const auto steps =
      testing::steps_of(testing::FaultSteps::RenamesAndUnlinks, [&] { EXPECT_EQ(sync(reference.scratch, "B"), "ok"); });
  const Files after = reference.scratch.snapshot("game");
  std::size_t undone = 0;
  std::size_t finished = 0;
  for (std::size_t nth = 1; nth <= steps.size(); ++nth) {
    SwitchScene scene;
    // True means the child was killed before step nth rather than finishing first.
    ASSERT_TRUE(testing::run_killed_at(nth, testing::FaultSteps::RenamesAndUnlinks, [&] {
      (void)sync_isolated_mods((scene.scratch / "game").string(), "B", true);
    })) << nth;
    // The page lists the mods of the next launch's version.
    EXPECT_TRUE(list_mods((scene.scratch / "game").string(), "B", "mods")) << nth;
    const Files now = scene.scratch.snapshot("game");
    // The recovered state is all or nothing: the untouched scene or the finished swap, never a
    // mix.
    EXPECT_TRUE(now == before || now == after) << "killed before " << steps[nth - 1];
    undone += now == before;
    finished += now == after;
    // From either outcome, a fresh sync to B reaches the same finished state.
    EXPECT_EQ(sync(scene.scratch, "B"), "ok") << nth;
    EXPECT_EQ(scene.scratch.snapshot("game"), after) << "killed before " << steps[nth - 1];
  }
  // Until "rollback" holds all of "mods" the swap is undone; from then on, finished.
  EXPECT_GT(undone, 0u);
  // Together with the check above, this proves both recovery paths were exercised somewhere in the
  // step range.
  EXPECT_GT(finished, 0u);
}

// What a player puts into "mods" by hand: a new jar, new bytes for a jar of
// the active set, and a jar under a name of the set about to start.
const Files kPlayersJars = {{"new-player.jar", "new"}, {"a1.jar", "a1 changed"}, {"b1.jar", "player's b1"}};

// The player's jars win over any entry of the same name.
Files with_players_jars(Files files) {
  for (const auto& [name, content] : kPlayersJars) files[name] = content;
  return files;
}

TEST(SyncIsolatedMods, AJarPutIntoModsDuringTheSwapStaysThere) {
  for (const bool marker_fails : {false, true}) {
    SwitchScene scene;
    // Counts the journal's writes as they pass through the hook, to pick the moment of the second
    // one.
    int journal_writes = 0;
    // The jars arrive once the swap has recorded its copy of "mods".
    testing::arm_rename_fault(marker_fails ? 1 : 0, testing::RenameFault::Fail, [&](std::string_view name) {
      // The hook only fails .active_version renames. With nth 0 nothing fails; with nth 1 the
      // marker update fails, so the swap must roll back.
      if (name == "content-journal.json" && ++journal_writes == 2) put(scene.scratch, "mods", kPlayersJars);
      return name == ".active_version";
    });
    const std::string result = sync(scene.scratch, "B");
    testing::disarm_rename_fault();
    if (marker_fails) {
      EXPECT_EQ(result, "Failed to update active version: " + os_error_text(EIO));
      // The rollback restores A's jars that mods held, except that a1.jar keeps the player's new
      // bytes. The player's new jar and their b1.jar stay as well.
      EXPECT_EQ(mods(scene.scratch), with_players_jars({{".active_version", "A"},
                                                        {"a2.jar", "a2"},
                                                        {"own.jar", "own"},
                                                        {"options.txt", "options"}}));
    } else {
      EXPECT_EQ(result, "ok");
      // After success, b1.jar holds the player's bytes, not B's, and own.jar has gone into A's
      // set.
      EXPECT_EQ(mods(scene.scratch),
                with_players_jars({{".active_version", "B"}, {"b2.jar", "b2"}, {"options.txt", "options"}}));
    }
    EXPECT_FALSE(has_sync_folder(scene.scratch));
  }
}

TEST(SyncIsolatedMods, AFailedSyncOfTheRollbackCopyFailsBeforeModsChange) {
  struct Case {
    const char* what;
    std::function<bool(std::string_view)> failing;
    // Where the failure text's path goes below the game directory.
    std::string below_game;
  };
  // The first case fails a jar copy inside rollback, and its error path points into mods. The
  // second fails the rollback folder itself, and its error path points into the sync folder.
  const std::vector<Case> cases = {
      {"a jar's copy", [](std::string_view path) { return path.find("/rollback/") != std::string_view::npos; },
       "/mods/"},
      {"the folder", [](std::string_view path) { return path.ends_with("/rollback"); }, "/.quorvane-mod-sync-"},
  };
  for (const Case& failing : cases) {
    SwitchScene scene;
    const Files before = scene.scratch.snapshot("game");
    testing::arm_fsync_fault(failing.failing);
    const std::string result = sync(scene.scratch, "B");
    testing::disarm_fsync_fault();
    // The error names the game directory followed by the case's path part, and ends with the EIO
    // text.
    EXPECT_TRUE(result.starts_with("Failed to stage " + (scene.scratch / "game").string() + failing.below_game))
        << failing.what << ": " << result;
    EXPECT_TRUE(result.ends_with(": " + os_error_text(EIO))) << failing.what << ": " << result;
    // Nothing changed, so the sync folder made for staging was removed too.
    EXPECT_EQ(scene.scratch.snapshot("game"), before) << failing.what;
  }
}

TEST(InterruptedSwap, AJarPutIntoModsAfterAStagedKillIsKept) {
  SwitchScene reference;
  const auto steps =
      testing::steps_of(testing::FaultSteps::RenamesAndUnlinks, [&] { EXPECT_EQ(sync(reference.scratch, "B"), "ok"); });
  const Files after = reference.scratch.snapshot("game");
  // The journal's second writing records the copy of "mods": the swap is staged.
  std::size_t staged = 0;
  // Stops just past the second journal entry. For steps [x, journal, y, journal, z], staged ends
  // at 4, so kills begin before z, the fifth step.
  for (std::size_t writes = 0; staged < steps.size() && writes < 2; ++staged)
    writes += steps[staged] == "content-journal.json";
  // At least one step must follow the staging for the loop to test anything.
  ASSERT_LT(staged, steps.size());
  for (std::size_t nth = staged + 1; nth <= steps.size(); ++nth) {
    SwitchScene scene;
    ASSERT_TRUE(testing::run_killed_at(nth, testing::FaultSteps::RenamesAndUnlinks, [&] {
      (void)sync_isolated_mods((scene.scratch / "game").string(), "B", true);
    })) << nth;
    // Only the new jar, or all three.
    const Files players = nth % 2 ? Files{*kPlayersJars.find("new-player.jar")} : kPlayersJars;
    put(scene.scratch, "mods", players);
    // Once staged, recovery always finishes the swap, but it must leave the player's jars in
    // place.
    EXPECT_TRUE(list_mods((scene.scratch / "game").string(), "B", "mods")) << nth;
    Files expected = after;
    for (const auto& [name, content] : players) expected["mods/" + name] = content;
    EXPECT_EQ(scene.scratch.snapshot("game"), expected) << "killed before " << steps[nth - 1];
  }
}

// The journal records each rollback copy by this SHA-512 hex digest.
std::string sha512(std::string_view bytes) { return net::digest_hex(net::DigestKind::Sha512, bytes); }

// A launcher that is gone: this process's id and start time, in another boot.
ProcessMark gone_launcher() {
  // Same process id and start ticks, paired with a different boot field.
  const ProcessMark self = this_process_mark();
  return {self.process, self.start_ticks, std::string(32, 'b')};
}

TEST(InterruptedSwap, APlantedJournalMovesNothingItCannotProve) {
  // "mods" and the store set once the swap is finished.
  struct Finished {
    Files mods;
    Files store;
  };
  struct Case {
    const char* what;
    std::function<void(ModSetSwap&, Files&)> plant;
    // Nothing when the journal is invalid.
    std::optional<Finished> finished;
  };
  // The result of finishing the planted swap: A's set receives the rollback copies, with a2 at its
  // newer bytes and own.jar, beside its stored a3.jar.disabled.
  const Finished switched = {{{".active_version", "B"}, {"b1.jar", "b1"}, {"b2.jar", "b2"}, {"options.txt", "options"}},
                             {{"a1.jar", "a1"}, {"a2.jar", "a2"}, {"a3.jar.disabled", "a3"}, {"own.jar", "own"}}};
  // All cases but the last three spoil the journal or its rollback, and each must be refused as
  // invalid with nothing moved.
  const std::vector<Case> cases = {
      {"an empty rollback", [](ModSetSwap&, Files& rollback) { rollback.clear(); }, std::nullopt},
      {"a partial rollback", [](ModSetSwap&, Files& rollback) { rollback.erase("a2.jar"); }, std::nullopt},
      {"a rollback of other bytes", [](ModSetSwap&, Files& rollback) { rollback["a2.jar"] = "other"; }, std::nullopt},
      {"an unrecorded jar in rollback", [](ModSetSwap&, Files& rollback) { rollback["x.jar"] = "x"; }, std::nullopt},
      {"a sync folder of another form", [](ModSetSwap& swap, Files&) { swap.sync = ".quorvane-mod-sync-planted"; },
       std::nullopt},
      {"a running launcher's sync folder",
       [](ModSetSwap& swap, Files&) { swap.sync = mod_sync_folder_name(this_process_mark(), swap.stamp); },
       std::nullopt},
      {"a sync folder elsewhere", [](ModSetSwap& swap, Files&) { swap.sync = "mods"; }, std::nullopt},
      {"an invalid version id", [](ModSetSwap& swap, Files&) { swap.version = "../B"; }, std::nullopt},
      {"an invalid store id", [](ModSetSwap& swap, Files&) { swap.store = "A/.."; }, std::nullopt},
      {"the launcher's own swap", [](ModSetSwap&, Files&) {}, switched},
      {"its own swap under the earlier name",
       [](ModSetSwap& swap, Files&) {
         // The pid-and-stamp form of the name, still accepted for a gone owner.
         swap.sync = fmt::format(".quorvane-mod-sync-{}-{}", gone_launcher().process, swap.stamp);
       },
       switched},
      // Nothing proves a jar of "mods" a copy: none leaves it.
      {"a journal older than the record, its rollback empty",
       [](ModSetSwap& swap, Files& rollback) {
         // Without a rollback record no jar in mods is proven a copy. All of them stay, B's jars
         // join them, and A's set keeps its older stored bytes.
         swap.rollback.reset();
         rollback.clear();
       },
       Finished{{{".active_version", "B"},
                 {"a1.jar", "a1"},
                 {"a2.jar", "a2"},
                 {"own.jar", "own"},
                 {"b1.jar", "b1"},
                 {"b2.jar", "b2"},
                 {"options.txt", "options"}},
                {{"a1.jar", "a1"}, {"a2.jar", "a2 older"}, {"a3.jar.disabled", "a3"}}}},
  };
  for (const Case& planted : cases) {
    SwitchScene scene;
    // A gone owner makes recovery treat the swap as abandoned rather than in progress.
    const ProcessMark owner = gone_launcher();
    Files rollback = {{"a1.jar", "a1"}, {"a2.jar", "a2"}, {"own.jar", "own"}};
    // The sync folder is named from the owner's mark and stamp 12, for B with A as the store. The
    // rollback map starts empty and is filled just below.
    ModSetSwap swap{mod_sync_folder_name(owner, 12), "B", "A", 12, true, std::map<std::string, std::string>()};
    // Digests are taken before planting, so a case that alters rollback bytes leaves digests that
    // no longer match.
    for (const auto& [name, content] : rollback) (*swap.rollback)[name] = sha512(content);
    planted.plant(swap, rollback);
    for (const char* folder : {"/rollback", "/next"}) scene.scratch.hold("game/" + swap.sync + folder);
    put(scene.scratch, swap.sync + "/rollback", rollback);
    const std::string journal = "game/.quorvane/content-journal.json";
    // An uncommitted journal with no moves, carrying only the swap.
    scene.scratch.write(journal, journal_text({.owner = owner, .moves = {}, .committed = false,
                                               .registry_sha256 = {}, .swap = swap}));
    const Files before = scene.scratch.snapshot("game");
    // Recorded to check that recovery leaves B's own set as it was.
    const Files target_set = set_of(scene.scratch, "B");

    // With a journal present, listing runs recovery before it lists.
    auto listed = list_mods((scene.scratch / "game").string(), "B", "mods");
    if (!planted.finished) {
      // The refusal names the journal's path, and the whole game directory, journal included,
      // stays as planted.
      EXPECT_EQ(listed ? "ok" : listed.error(), "Content journal is invalid: " + (scene.scratch / journal).string())
          << planted.what;
      EXPECT_EQ(scene.scratch.snapshot("game"), before) << planted.what;
      continue;
    }
    EXPECT_EQ(listed ? "ok" : listed.error(), "ok") << planted.what;
    EXPECT_EQ(mods(scene.scratch), planted.finished->mods) << planted.what;
    EXPECT_EQ(set_of(scene.scratch, "A"), planted.finished->store) << planted.what;
    EXPECT_EQ(set_of(scene.scratch, "B"), target_set) << planted.what;
    // Finishing removes both the journal and the sync folder.
    EXPECT_FALSE(std::filesystem::exists(scene.scratch / journal)) << planted.what;
    EXPECT_FALSE(has_sync_folder(scene.scratch)) << planted.what;
  }
}

TEST(SyncIsolatedMods, TheSyncFolderOfALauncherThatIsGoneIsRemoved) {
  SwitchScene scene;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const Files before = scene.scratch.snapshot("game");
  // A sync folder in the pid-and-stamp form, left by an exited child, with a rollback copy inside
  // and no journal pointing to it.
  scene.scratch.write("game/.quorvane-mod-sync-" + std::to_string(gone) + "-12/rollback/a1.jar", "a1");
  EXPECT_TRUE(list_mods((scene.scratch / "game").string(), std::nullopt, "mods"));
  // The content command removes it entirely, leaving the directory as it was before the folder was
  // planted.
  EXPECT_EQ(scene.scratch.snapshot("game"), before);
}

}  // namespace
}  // namespace qv
