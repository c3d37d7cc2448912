/*
 * Tests that modpack deletes and switches survive being killed at any step, using the content
 * journal at game/.quorvane/content-journal.json. Most tests build a scratch game with an
 * installed pack and record the renames and unlinks an operation makes. They then rerun it killed
 * before each of those steps and check that the next content command leaves the game whole, either
 * exactly as before or exactly as after. Other tests plant hand-written journals to check that a
 * live owner is waited for and that moves outside the launcher's own names are refused. They also
 * check that bytes the game wrote meanwhile are kept, and that parse_journal reads back
 * journal_text and refuses malformed text.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crash_child.h"
#include "game_writes.h"
#include "mods/changes/change_journal.h"
#include "mods/items/content_delete.h"
#include "mods/items/content_listing.h"
#include "mods/items/content_toggle.h"
#include "mods/modpacks/modpack_registry.h"
#include "net/body_parts.h"
#include "owned_files.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::FaultSteps;
using testing::ScratchGame;
using Files = std::map<std::string, std::string>;

// Two installed modpacks, one sharing a file with the other, and the player's own files.
struct PacksScene {
  ScratchGame scratch;
  // Path of the game folder as a string, the form the content commands take.
  const std::string game = (scratch / "game").string();

  // Places 17 pack-owned files: mods/m0.jar to m7.jar, config/c0.toml to c7.toml, each holding
  // "pack " plus its path, and mods/shared.jar holding "shared".
  PacksScene() {
    std::vector<std::pair<std::string, std::string>> owned;
    for (int i = 0; i < 8; ++i)
      for (const std::string& path : {"mods/m" + std::to_string(i) + ".jar", "config/c" + std::to_string(i) + ".toml"})
        owned.emplace_back(path, "pack " + path);
    // Also listed by the second pack, so removing this pack's files must keep it.
    owned.emplace_back("mods/shared.jar", "shared");
    const ModpackRecord pack = testing::place_owned_files(scratch, "pack", owned);
    // Another pack lists the shared file without a digest.
    ModpackRecord other = testing::place_owned_files(scratch, "other", {});
    other.files = {"mods/shared.jar"};
    // A mod no record lists, which every outcome must leave untouched.
    scratch.write("game/mods/own.jar", "the player's");
    scratch.hold("game/modpacks");
    // Overwrites a file the pack placed, so the scene holds one owned file whose bytes differ from
    // what the pack wrote.
    scratch.write("game/config/c3.toml", "edited by the player");
    // The registry lists `other` before `pack`; an interrupted change must restore this exact
    // file.
    EXPECT_TRUE(write_installed_modpacks(scratch.game(), std::vector{other, pack}));
  }

  // The next content command a launcher would run: the page lists mods.
  void list() const { EXPECT_TRUE(list_mods(game, std::nullopt, "mods")); }
};

// One journaled content command under test; `name` only labels failure messages.
struct Operation {
  std::string name;
  std::function<void(const PacksScene&)> run;
};

// Built once and shared; entry 0 is the delete, which the later tests call by index.
const std::vector<Operation>& journaled_operations() {
  static const std::vector<Operation> operations = {
      {"delete", [](const PacksScene& scene) { EXPECT_TRUE(delete_mod(scene.game, "pack.modpack", {}, "modpacks")); }},
      {"switch", [](const PacksScene& scene) { EXPECT_TRUE(toggle_mod(scene.game, "pack.modpack", {}, "modpacks")); }},
  };
  return operations;
}

TEST(InterruptedChange, AModpackDeleteOrSwitchKilledAtAnyStepEndsWholeAtTheNextCommand) {
  for (const Operation& operation : journaled_operations()) {
    // An uninterrupted run gives the reference: the step names, plus whole snapshots taken before
    // and after.
    PacksScene reference;
    const Files before = reference.scratch.snapshot("game");
    // Records the name of each rename or unlink the operation performs, in order.
    const auto steps = testing::steps_of(FaultSteps::RenamesAndUnlinks, [&] { operation.run(reference); });
    const Files after = reference.scratch.snapshot("game");
    // A much shorter sequence would leave the kill loop below with few interruption points to try.
    ASSERT_GT(steps.size(), 12u) << operation.name;

    std::size_t undone = 0;
    std::size_t finished = 0;
    // Kills before each recorded step in turn, on a fresh scene each time, so every nth runs from
    // the same start.
    for (std::size_t nth = 1; nth <= steps.size(); ++nth) {
      PacksScene scene;
      ASSERT_TRUE(testing::run_killed_at(nth, FaultSteps::RenamesAndUnlinks, [&] { operation.run(scene); }))
          << operation.name << " " << nth;
      // The listing is the first content command after the kill, so it is the one that must settle
      // the journal.
      scene.list();
      const Files now = scene.scratch.snapshot("game");
      // Any mix, such as some files moved and the registry old, fails here.
      EXPECT_TRUE(now == before || now == after) << operation.name << ", killed before " << steps[nth - 1];

      // Each run lands in exactly one of the two counters, since the expectation above allows only
      // the two states.
      undone += now == before;
      finished += now == after;
    }
    // Killed before the registry was written, the change is undone; after it, finished.
    EXPECT_GT(undone, 0u) << operation.name;
    EXPECT_GT(finished, 0u) << operation.name;
  }
}

TEST(InterruptedChange, ADeleteKilledHalfWayIsDoneByItsRerun) {
  PacksScene reference;
  const auto steps =
      testing::steps_of(FaultSteps::RenamesAndUnlinks, [&] { journaled_operations()[0].run(reference); });
  const Files after = reference.scratch.snapshot("game");
  // Three kill points: early, middle and next-to-last; with 20 steps these are 3, 10 and 18.
  for (std::size_t nth : {std::size_t{3}, steps.size() / 2, steps.size() - 2}) {
    PacksScene scene;
    ASSERT_TRUE(
        testing::run_killed_at(nth, FaultSteps::RenamesAndUnlinks, [&] { journaled_operations()[0].run(scene); }));
    // Runs the same delete again with no listing first, so the delete itself must settle the
    // leftover journal before its own work.
    EXPECT_TRUE(delete_mod(scene.game, "pack.modpack", {}, "modpacks"));
    // The rerun must end exactly where an uninterrupted delete ends.
    EXPECT_EQ(scene.scratch.snapshot("game"), after) << "killed before " << steps[nth - 1];
  }
}

TEST(InterruptedChange, AFileWrittenAgainAfterAKilledDeleteStaysAndTheKeptCopyComesBackBesideIt) {
  PacksScene reference;
  const auto steps =
      testing::steps_of(FaultSteps::RenamesAndUnlinks, [&] { journaled_operations()[0].run(reference); });
  std::size_t restored = 0;
  for (std::size_t nth = 1; nth <= steps.size(); ++nth) {
    PacksScene scene;
    ASSERT_TRUE(
        testing::run_killed_at(nth, FaultSteps::RenamesAndUnlinks, [&] { journaled_operations()[0].run(scene); }));
    // The game, started by hand meanwhile, writes its defaults where a config is missing.
    std::optional<std::string> recreated;
    // Writes "defaults" to the first missing config among c0 to c7, at most one; if the kill came
    // before any was removed, none is written.
    for (int i = 0; i < 8 && !recreated; ++i) {
      const std::string path = "config/c" + std::to_string(i) + ".toml";
      if (std::filesystem::exists(scene.scratch / "game" / path)) continue;
      scene.scratch.write("game/" + path, "defaults");
      recreated = path;
    }
    // The listing now settles a journal that must not overwrite the file the game just wrote.
    scene.list();

    // No leftover backup name containing ".tavisk" may remain once the journal is settled.
    for (const auto& [path, content] : scene.scratch.files("game"))
      EXPECT_EQ(path.find(".tavisk"), std::string::npos) << path << ", killed before " << steps[nth - 1];
    const auto records = read_installed_modpacks(scene.scratch.game());
    ASSERT_TRUE(records);
    // Whichever records survive, each file they list must be on disk.
    for (const ModpackRecord& record : *records)
      for (const std::string& path : record.files)
        EXPECT_TRUE(std::filesystem::exists(scene.scratch / "game" / path)) << path;
    // With nothing recreated, only the general checks above apply to this kill point.
    if (!recreated) continue;
    // The game's freshly written file is never replaced by the settle.
    EXPECT_EQ(scene.scratch.read("game/" + *recreated), "defaults");
    // Two records means the pack is still registered, so the delete was undone; one means it was
    // finished.
    const bool undone = records->size() == 2;
    const std::filesystem::path beside = scene.scratch / "game" / (*recreated + ".restored");
    // A copy beside the file appears only when undoing; a finished delete has nothing to bring
    // back.
    EXPECT_EQ(std::filesystem::exists(beside), undone) << "killed before " << steps[nth - 1];
    if (undone) {
      // The restored copy holds the pack's own bytes, "pack config/cN.toml".
      EXPECT_EQ(scene.scratch.read("game/" + *recreated + ".restored"), "pack " + *recreated);
      ++restored;
    }
  }
  // At least one kill point must hit the undo-with-conflict path, otherwise the checks above
  // proved nothing about `.restored`.
  EXPECT_GT(restored, 0u);
}

// A process mark that names no process any more.
ProcessMark gone_process_mark() {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // Start ticks 1 and the current boot id.
  return {gone, 1, this_boot_id()};
}

TEST(InterruptedChange, APlacedFileIsTakenBackOnlyWhileItHoldsTheBytesPlaced) {
  // How the game meets config/options.txt once the install that placed it,
  // replacing the player's, was killed: left alone, written anew, or written
  // in the moment between its proof and its move.
  struct Case {
    // Labels the case in failure messages.
    std::string what;
    // A game write made before the listing starts settling the journal.
    std::optional<testing::GameWrite> before_settle;
    // A game write made from the rename hook, just before options.txt is moved.
    std::optional<testing::GameWrite> while_moved;
  };
  const std::vector<Case> cases = {
      {"left alone", {}, {}},
      {"written in place", testing::GameWrite::InPlace, {}},
      {"removed and written again", testing::GameWrite::RemovedAndWrittenAgain, {}},
      {"same length, time kept", testing::GameWrite::SameLengthTimeKept, {}},
      {"written in place as it moves", {}, testing::GameWrite::InPlace},
      {"written again as it moves", {}, testing::GameWrite::RemovedAndWrittenAgain},
  };
  const ProcessMark owner = gone_process_mark();
  // A staging folder name in the launcher's form, built from the owner's mark with '-' separators.
  const std::string staging = ".quorvane-modpack-install-" + process_mark_name(owner, '-') + "-5";
  // The bytes the install placed, which the journal records by size and SHA-512 digest.
  const std::string placed = "the pack's options";
  for (const Case& c : cases) {
    ScratchGame scratch;
    scratch.write("game/mods/own.jar", "the player's");
    // The backup already holds the player's original options, as the install's first move left it.
    scratch.write("game/config/.options.txt.5.0.taviskbackup", "the player's options");
    const auto options = scratch.write("game/config/options.txt", placed);
    // The staging folder exists but is empty, as after the placing move.
    scratch.hold("game/" + staging + "/files/config");
    // The player's file moved to a backup, then the staged file moved into place with its placed
    // bytes recorded; not committed, so settling means undoing.
    const JournalRecord record{
        .owner = owner,
        .moves = {{"config/options.txt", "config/.options.txt.5.0.taviskbackup", true},
                  {staging + "/files/config/options.txt", "config/options.txt", false, std::nullopt,
                   PlacedBytes{placed.size(), net::digest_hex(net::DigestKind::Sha512, placed)}}},
        .committed = false,
        .registry_sha256 = {},
        .swap = {}};
    scratch.write("game/.quorvane/content-journal.json", journal_text(record));
    std::optional<std::string> written;
    // The game rewrites the file before the settle; write_as_game returns the bytes now there.
    if (c.before_settle) written = testing::write_as_game(options, *c.before_settle);
    if (c.while_moved)
      testing::before_each_rename([&](std::string_view name) {
        // Fires once, on the first rename of a file named options.txt, while `written` is still
        // empty.
        if (name == "options.txt" && !written) written = testing::write_as_game(options, *c.while_moved);
      });
    const auto listed = list_mods((scratch / "game").string(), std::nullopt, "mods");
    // Clears the hook so it cannot fire during a later case.
    testing::before_each_rename(nullptr);
    ASSERT_TRUE(listed) << c.what << ": " << listed.error();

    // Untouched placed bytes are taken back and the player's file returns; the journal file is
    // absent from the expected set, so it must be gone.
    Files expected{{"mods/own.jar", "the player's"}, {"config/options.txt", "the player's options"}};
    // Once the game has written, its bytes stay in place and the player's copy comes back beside
    // them as .restored. This includes "same length, time kept", which only the digest can tell
    // apart.
    if (written) {
      expected["config/options.txt"] = *written;
      expected["config/options.txt.restored"] = "the player's options";
    }
    EXPECT_EQ(scratch.files("game"), expected) << c.what;
  }
}

// A journal as a change of `owner` left it: the first of two renames made.
void write_half_made_change(const PacksScene& scene, const ProcessMark& owner) {
  // Inodes are read before the rename; a rename keeps them, so the journal can match the moved
  // file.
  const std::uint64_t m0 = scene.scratch.inode("game/mods/m0.jar");
  const std::uint64_t m1 = scene.scratch.inode("game/mods/m1.jar");
  ASSERT_EQ(
      ::rename((scene.scratch / "game/mods/m0.jar").c_str(), (scene.scratch / "game/mods/m0.jar.disabled").c_str()), 0);
  // The registry hash is 64 zeros; the settle is expected to restore the pre-change state anyway.
  const JournalRecord record{
      .owner = owner,
      .moves = {{"mods/m0.jar", "mods/m0.jar.disabled", false, m0}, {"mods/m1.jar", "mods/m1.jar.disabled", false, m1}},
      .committed = false,
      .registry_sha256 = std::string(64, '0'),
      .swap = {}};
  scene.scratch.write("game/.quorvane/content-journal.json", journal_text(record));
}

TEST(InterruptedChange, AJournalOfARunningLauncherIsWaitedForAndOneOfThisProcessIsSettled) {
  {
    PacksScene scene;
    const Files before = scene.scratch.snapshot("game");
    // The child blocks reading the pipe until the parent closes the write end, which keeps the
    // owner alive exactly as long as the test wants.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t other = ::fork();
    if (other == 0) {
      char byte;
      ::close(hold[1]);
      (void)::read(hold[0], &byte, 1);
      ::_exit(0);
    }
    ::close(hold[0]);
    // The journal now names the live child as its owner.
    write_half_made_change(scene, *process_mark_of(other));
    // Listed on another thread, since the listing is expected to block while the owner runs.
    auto listing = std::async(std::launch::async, [&] { return list_mods(scene.game, std::nullopt, "mods"); });
    // Still blocked after 300 ms: a journal of a live process is waited for.
    EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // The half-made change must still be in place while its owner runs.
    EXPECT_TRUE(std::filesystem::exists(scene.scratch / "game/mods/m0.jar.disabled"))
        << "a running change is not undone";
    ::close(hold[1]);
    ::waitpid(other, nullptr, 0);
    // Once the owner has exited and been reaped, the listing completes and undoes the change.
    EXPECT_TRUE(listing.get());
    EXPECT_EQ(scene.scratch.snapshot("game"), before) << "undone once its launcher is gone";
  }
  {
    PacksScene scene;
    const Files before = scene.scratch.snapshot("game");
    // A journal owned by this very process is settled at once rather than waited on, so the
    // synchronous listing must not hang.
    write_half_made_change(scene, this_process_mark());
    scene.list();
    EXPECT_EQ(scene.scratch.snapshot("game"), before);
  }
  {
    // This process's id and start time, but of another boot: its launcher is gone.
    PacksScene scene;
    const Files before = scene.scratch.snapshot("game");
    const ProcessMark self = this_process_mark();
    // Same pid and start ticks but a different boot id: the mark counts as gone.
    write_half_made_change(scene, {self.process, self.start_ticks, std::string(32, 'b')});
    scene.list();
    EXPECT_EQ(scene.scratch.snapshot("game"), before);
  }
}

TEST(InterruptedChange, APlantedJournalMovesOrDeletesNothingButTheLaunchersOwnNames) {
  const ProcessMark owner = gone_process_mark();
  // Differs from `owner` only in start ticks, so its staging name is another launcher's.
  const ProcessMark stranger{owner.process, 2, owner.boot};
  const std::string staging = ".quorvane-modpack-install-" + process_mark_name(owner, '-') + "-5";
  const std::string strangers = ".quorvane-modpack-install-" + process_mark_name(stranger, '-') + "-5";
  // One planted journal, with whether listing must succeed (`valid`) or refuse the journal as
  // invalid.
  struct Case {
    std::string what;
    std::vector<JournalMove> moves;
    bool committed;
    // Paths the journal says the change created.
    std::vector<std::string> created;
    bool valid;
  };
  // `level` stands for the inode of the player's saves/World/level.dat, filled in below.
  constexpr std::uint64_t level = 0;
  // The first eight cases are refused; the last five have the launcher's forms and only find
  // nothing to do.
  const std::vector<Case> cases = {
      {"a player's file as a backup", {{"saves/World/x", "saves/World/level.dat", true}}, true, {}, false},
      {"a player's file moved back", {{"mods/level.jar", "saves/World/level.dat", false, level}}, false, {}, false},
      {"another launcher's staging", {{strangers + "/files/saves/World/level.dat", "saves/World/level.dat", false, level}},
       false, {}, false},
      {"staging of another path", {{staging + "/files/saves/World/b.dat", "saves/World/level.dat", false, level}},
       false, {}, false},
      {"the launcher's state", {{".quorvane/x.jar", ".quorvane/.x.jar.1.0.taviskbackup", true}}, true, {}, false},
      {"above the game", {{"../x.jar", "../.x.jar.1.0.taviskbackup", true}}, true, {}, false},
      {"a backup in another folder", {{"mods/level.dat", "saves/World/.level.dat.1.0.taviskbackup", true}}, true, {},
       false},
      {"a folder not a world", {}, false, {"mods"}, false},
      // Of the launcher's forms, but no file is the one moved: nothing to do.
      {"staging, the file was not the one placed",
       {{staging + "/files/saves/World/level.dat", "saves/World/level.dat", false, 1}}, false, {}, true},
      {"staging, no file recorded", {{staging + "/files/saves/World/level.dat", "saves/World/level.dat", false}}, false,
       {}, true},
      {"a switch of another file", {{"mods/own.jar.disabled", "mods/own.jar", false, 1}}, false, {}, true},
      {"a backup that is not there", {{"saves/World/level.dat", "saves/World/.level.dat.1.0.taviskbackup", true}}, true,
       {}, true},
      {"the player's world as made", {}, false, {"saves/World"}, true},
  };
  for (const Case& c : cases) {
    PacksScene scene;
    scene.scratch.write("game/saves/World/level.dat", "the player's world");
    // Gives the owner's staging folder a saves/World folder, so the staging paths named below
    // exist.
    scene.scratch.hold("game/" + staging + "/files/saves/World");
    const Files before = scene.scratch.snapshot("game");
    JournalRecord record{
        .owner = owner, .moves = c.moves, .committed = c.committed, .registry_sha256 = {}, .swap = {}, .created = c.created};
    // Swaps the placeholder inode 0 for the real one; moves with no inode, or inode 1, are left as
    // written.
    for (JournalMove& move : record.moves)
      if (move.inode == level) move.inode = scene.scratch.inode("game/saves/World/level.dat");
    scene.scratch.write("game/.quorvane/content-journal.json", journal_text(record));
    const auto listed = list_mods(scene.game, std::nullopt, "mods");
    // The staging folder of a gone launcher is swept once its journal is settled.
    const auto player_files = [](Files files) {
      std::erase_if(files, [](const auto& entry) {
        return entry.first.starts_with(".quorvane-") || entry.first == ".quorvane/content-journal.json";
      });
      return files;
    };
    // Whether the journal is accepted or refused, none of the player's files may change.
    EXPECT_TRUE(player_files(scene.scratch.snapshot("game")) == player_files(before)) << c.what;
    if (c.valid) {
      EXPECT_TRUE(listed) << c.what;
      continue;
    }
    // A refused journal fails the command with an error naming the journal file.
    ASSERT_FALSE(listed) << c.what;
    EXPECT_EQ(listed.error(),
              "Content journal is invalid: " + (scene.scratch / "game/.quorvane/content-journal.json").string());
    // The refused journal is kept, so later commands keep refusing.
    EXPECT_TRUE(std::filesystem::exists(scene.scratch / "game/.quorvane/content-journal.json")) << c.what;
  }
}

TEST(InterruptedChange, AJournalThatCannotBeReadStopsContentCommandsAndStays) {
  PacksScene scene;
  // The JSON is cut short, so the journal cannot be parsed.
  scene.scratch.write("game/.quorvane/content-journal.json", "{\"owner\": \"1 2\"");
  auto listed = list_mods(scene.game, std::nullopt, "mods");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(),
            "Content journal is invalid: " + (scene.scratch / "game/.quorvane/content-journal.json").string());
  // Other content commands are stopped by the same error, not only listing.
  EXPECT_EQ(delete_mod(scene.game, "own.jar", {}, "mods").error(), listed.error());
  // The refused delete left the mod in place.
  EXPECT_EQ(scene.scratch.read("game/mods/own.jar"), "the player's");
}

TEST(ChangeJournal, TextReadsBackAndAnythingElseIsRefused) {
  // Sets every field, including placed bytes, an inode, a swap with rollback jars and a created
  // path, so the round trip covers each field.
  const JournalRecord record{
      .owner = ProcessMark{42, 7, std::string(32, 'c')},
      .moves = {{"a/b.jar", "a/.b.jar.1.0.taviskbackup", true},
                {".s/files/a/b.jar", "a/b.jar", false, std::nullopt, PlacedBytes{12, std::string(128, 'e')}},
                {"a/c.jar", "a/c.jar.disabled", false, 77}},
      .committed = true,
      .registry_sha256 = std::string(64, 'a'),
      .swap = ModSetSwap{".quorvane-mod-sync-1-2", "B", "A", 2, true, {{{"a.jar", "1f"}, {"b.jar.disabled", "2e"}}}},
      .created = {"saves/A"}};
  // Text written by journal_text must parse back to an equal record.
  EXPECT_EQ(parse_journal(journal_text(record)), record);
  // A swap journal made before its rollback jars were recorded reads as one without them.
  auto earlier = parse_journal(
      R"({"owner":"1 2","committed":false,"moves":[],)"
      R"("swap":{"sync":".quorvane-mod-sync-1-2","version":"B","store":"A","stamp":2,"staged":true}})");
  ASSERT_TRUE(earlier && earlier->swap);
  EXPECT_EQ(earlier->swap->rollback, std::nullopt);
  // A swap prefix whose rollback value each test text completes.
  const std::string swap_head =
      R"({"owner":"1 2","committed":false,"moves":[],)"
      R"("swap":{"sync":"s","version":"B","store":"A","stamp":2,"staged":true,"rollback":)";
  // Refused: empty, non-object and incomplete texts, a bad owner, a two-field move, a negative
  // inode, placed bytes without a digest or with a negative size, created as a string, a duplicate
  // key, and rollback as an array, with a non-string value or a duplicate jar.
  for (std::string text : {std::string(""), std::string("[]"), std::string("{}"),
                           std::string(R"({"owner":"x","committed":false,"moves":[]})"),
                           std::string(R"({"owner":"1 2","committed":false,"moves":[["a","b"]]})"),
                           std::string(R"({"owner":"1 2","committed":false,"moves":[["a","b",false,-1]]})"),
                           std::string(R"({"owner":"1 2","committed":false,"moves":[["a","b",false,{"size":1}]]})"),
                           std::string(
                               R"({"owner":"1 2","committed":false,"moves":[["a","b",false,{"size":-1,"sha512":"e"}]]})"),
                           std::string(R"({"owner":"1 2","committed":false,"moves":[],"created":"saves/A"})"),
                           std::string(R"({"owner":"1 2","committed":false,"moves":[],"moves":[]})"),
                           swap_head + "[]}}", swap_head + R"({"a.jar":1}}})",
                           swap_head + R"({"a.jar":"1f","a.jar":"2e"}}})"})
    EXPECT_FALSE(parse_journal(text)) << text;
}

}  // namespace
}  // namespace qv
