/*
 * Checks that a failed fsync of the content journal, or of the folder that holds it, is reported
 * as an error. The first test fails the file's sync and then the folder's sync while an installed
 * pack is deleted, and expects the change to stop with the game directory untouched. The second
 * fails the folder's sync while an existing journal is removed. Each fault is disarmed right after
 * the one call it targets, so the setup and the checks run with normal syncs.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mods/changes/change_journal.h"
#include "mods/items/content_delete.h"
#include "mods/modpacks/modpack_registry.h"
#include "owned_files.h"
#include "rename_faults.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;

// The journal's own file (its hidden sibling, as written) or the ".quorvane" folder that holds it.
bool is_journal_file(std::string_view path) { return path.find("/.content-journal.json.") != std::string_view::npos; }
// Matches the folder path itself, so a fault armed with it hits the directory's sync and not the
// journal file's.
bool is_journal_folder(std::string_view path) { return path.ends_with("/.quorvane"); }

TEST(JournalFlush, AFailedFlushOfTheJournalOrItsFolderStopsTheChangeBeforeItsFirstMove) {
  // The journal's first write syncs the file, then its folder.
  for (const auto matches : {is_journal_file, is_journal_folder}) {
    // Function pointers are compared only to label the trace, so a failure names which of the two
    // syncs was made to fail.
    SCOPED_TRACE(matches == is_journal_file ? "the journal" : "its folder");
    ScratchGame scratch;
    const ModpackRecord pack =
        testing::place_owned_files(scratch, "pack", {{"mods/p0.jar", "p0"}, {"config/p.toml", "p"}});
    scratch.hold("game/modpacks");
    ASSERT_TRUE(write_installed_modpacks(scratch.game(), std::vector{pack}));
    // Taken after the registry is written, so the final comparison checks only what the deletion
    // did.
    const auto before = scratch.snapshot("game");

    testing::arm_fsync_fault(matches);
    auto deleted = delete_mod((scratch / "game").string(), "pack.modpack", {}, "modpacks");
    testing::disarm_fsync_fault();
    // The armed fault fails with EIO, whose text is carried into the journal error.
    EXPECT_EQ(deleted ? "" : deleted.error(), "Failed to write content journal: Input/output error (os error 5)");
    // Equality means no move happened and the journal's hidden sibling file was not left behind
    // either.
    EXPECT_EQ(scratch.snapshot("game"), before) << "nothing moved, no journal left";
  }
}

TEST(JournalFlush, AFailedFlushOfTheRemovalIsReported) {
  ScratchGame scratch;
  // A journal must exist for remove_change_journal to have something to remove.
  scratch.write("game/.quorvane/content-journal.json", "{}");
  const HeldDir state = scratch.hold("game/.quorvane");
  testing::arm_fsync_fault(is_journal_folder);
  auto removed = remove_change_journal(state);
  testing::disarm_fsync_fault();
  EXPECT_EQ(removed ? "" : removed.error(), "Failed to remove content journal: Input/output error (os error 5)");
}

}  // namespace
}  // namespace qv
