/*
 * Checks four changes that keep a content journal: a pack deletion, a pack switch, switching all
 * packs, and a mod-set swap. For each one, a reference run in a fresh scene counts the journal's
 * renames and unlinks and records the finished game directory. A second scene then fails only the
 * last counted step, which is the journal's removal. That run must report the removal error and
 * leave the journal on disk. A list_mods call then settles the leftover, and the game directory
 * must match the reference exactly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/isolation/mod_isolation.h"
#include "mods/items/content_delete.h"
#include "mods/items/content_listing.h"
#include "mods/items/content_toggle.h"
#include "mods/modpacks/modpack_registry.h"
#include "owned_files.h"
#include "rename_faults.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
using Files = std::map<std::string, std::string>;

// An installed pack owning two mods, the player's own mod, and a set of
// version B to swap in.
struct JournaledScene {
  ScratchGame scratch;
  // The path string the change runners receive; scratch.game() is used only for the registry
  // write.
  const std::string game = (scratch / "game").string();

  JournaledScene() {
    const ModpackRecord pack =
        testing::place_owned_files(scratch, "pack", {{"mods/p0.jar", "p0"}, {"mods/p1.jar", "p1"}});
    scratch.write("game/mods/own.jar", "the player's");
    scratch.write("game/version_mods/B/b.jar", "b");
    scratch.hold("game/modpacks");
    EXPECT_TRUE(write_installed_modpacks(scratch.game(), std::vector{pack}));
  }
};

// A change that keeps a journal, answering its error text or "".
struct JournaledChange {
  std::string name;
  std::function<std::string(const std::string& game)> run;
};

template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? "" : result.error();
}

TEST(ChangeJournalEnd, AChangeWhoseJournalCannotBeRemovedSaysSoAndTheNextCommandFinishesIt) {
  const std::vector<JournaledChange> changes = {
      {"pack deletion",
       [](const std::string& game) { return error_of(delete_mod(game, "pack.modpack", {}, "modpacks")); }},
      {"pack switch",
       [](const std::string& game) { return error_of(toggle_mod(game, "pack.modpack", {}, "modpacks")); }},
      {"all packs switched",
       [](const std::string& game) { return error_of(toggle_all_mods(game, "modpacks", {}, false)); }},
      {"mod-set swap", [](const std::string& game) { return error_of(sync_isolated_mods(game, "B", true)); }},
  };
  // Only steps on "content-journal.json" are counted, renames and unlinks alike; with nth 0
  // nothing fails, and the matching steps are only counted.
  const auto journal_steps = [](std::size_t nth) {
    testing::arm_rename_fault(
        nth, testing::RenameFault::Fail, [](std::string_view name) { return name == "content-journal.json"; },
        testing::FaultSteps::RenamesAndUnlinks);
  };
  for (const JournaledChange& change : changes) {
    SCOPED_TRACE(change.name);
    // The journal's writes and, last, its removal.
    JournaledScene reference;
    journal_steps(0);
    ASSERT_EQ(change.run(reference.game), "");
    // Steps are numbered from 1, so the count equals the index of the last step, the removal. For
    // example, two writes and a removal give 3, and arming 3 fails just the removal.
    const std::size_t removal = testing::rename_count();
    testing::disarm_rename_fault();
    const Files after = reference.scratch.snapshot("game");

    JournaledScene scene;
    journal_steps(removal);
    EXPECT_EQ(change.run(scene.game), "Failed to remove content journal: Input/output error (os error 5)");
    testing::disarm_rename_fault();
    // The failed removal leaves the journal file in place for the next command to find.
    EXPECT_TRUE(std::filesystem::exists(scene.scratch / "game/.quorvane/content-journal.json"));

    // This launcher's own leftover: settled by its next command.
    EXPECT_TRUE(list_mods(scene.game, std::nullopt, "mods"));
    // After recovery, the scene must equal the reference's finished state, with the journal gone
    // as well.
    EXPECT_EQ(scene.scratch.snapshot("game"), after);
  }
}

}  // namespace
}  // namespace qv
