#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fs_faults.h"
#include "mods/changes/change_journal.h"
#include "mods/items/content_delete.h"
#include "mods/modpacks/modpack_registry.h"
#include "owned_files.h"
#include "scratch_game.h"

namespace qv {
namespace {

using test::FsCall;
using testing::ScratchGame;

TEST(JournalFlush, AFailedFlushOfTheJournalOrItsFolderStopsTheChangeBeforeItsFirstMove) {
  // The journal's first write syncs the file, then its folder.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    ScratchGame scratch;
    const ModpackRecord pack =
        testing::place_owned_files(scratch, "pack", {{"mods/p0.jar", "p0"}, {"config/p.toml", "p"}});
    scratch.hold("game/modpacks");
    ASSERT_TRUE(write_installed_modpacks(scratch.game(), std::vector{pack}));
    const auto before = scratch.snapshot("game");

    test::arm_fs_fault({FsCall::Fsync, nth});
    auto deleted = delete_mod((scratch / "game").string(), "pack.modpack", {}, "modpacks");
    test::disarm_fs_fault();
    EXPECT_EQ(deleted ? "" : deleted.error(), "Failed to write content journal: Input/output error (os error 5)");
    EXPECT_EQ(scratch.snapshot("game"), before) << "nothing moved, no journal left";
  }
}

TEST(JournalFlush, AFailedFlushOfTheRemovalIsReported) {
  ScratchGame scratch;
  scratch.write("game/.quorvane/content-journal.json", "{}");
  const HeldDir state = scratch.hold("game/.quorvane");
  test::arm_fs_fault({FsCall::Fsync, 1});
  auto removed = remove_change_journal(state);
  test::disarm_fs_fault();
  EXPECT_EQ(removed ? "" : removed.error(), "Failed to remove content journal: Input/output error (os error 5)");
}

}  // namespace
}  // namespace qv
