/*
 * Tests LaunchRuntime::create, hand_over and remove_launch_folder on a GameTree. Every folder on
 * the way to .quorvane/runtime must be a real directory. A new launch folder holds natives, temp
 * and an owner file carrying this process's mark. hand_over either rewrites that owner file or
 * removes it. create also clears earlier launch folders whose owner mark names a process no longer
 * running; it keeps every folder it cannot judge.
 */
#include "launch/launch_runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launch_fixture.h"
#include "platform/child_process.h"
#include "platform/process_mark.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// The mark of a process that has ended.
ProcessMark gone_process_mark() {
  // A child that exits at once, so its mark soon names an ended process.
  auto child = spawn_child(ChildCommand{.program = "/bin/true", .args = {}, .working_dir = {}});
  EXPECT_TRUE(child) << child.error().text;
  // Not yet reaped, so its entry still tells its start time.
  const auto mark = process_mark_of(child->pid);
  EXPECT_TRUE(mark);
  // Reaping after the mark is read leaves a mark of a process that no longer exists, which create
  // must treat as gone.
  EXPECT_TRUE(wait_child(child->pid));
  return *mark;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted so comparisons do not depend on directory order.
  std::ranges::sort(names);
  return names;
}

class LaunchRuntimeFolders : public ::testing::Test {
 protected:
  testing::GameTree tree;
  fs::path runtime = tree.root() / ".quorvane/runtime";

  // An earlier launch's folder, marked with `owner` when it is given.
  void earlier_launch(const std::string& id, const std::string& owner) const {
    tree.write(".quorvane/runtime/" + id + "/natives/lib.so", "native");
    // An empty owner leaves the folder with no owner file at all.
    if (!owner.empty()) tree.write(".quorvane/runtime/" + id + "/owner", owner);
  }
};

TEST_F(LaunchRuntimeFolders, FolderFaultsOnTheWayNameTheFolderAndMakeNothingThroughALink) {
  struct Case {
    std::string name;
    std::function<void(const testing::GameTree&)> arrange;
    std::string faulty;  // below the game directory
  };
  // Links point at an "outside" folder inside the tree, so a create that followed one would leave
  // entries there, which the loop checks for.
  const auto link_to_outside = [](const testing::GameTree& tree, const std::string& relative) {
    fs::create_directories((tree.root() / relative).parent_path());
    fs::create_directory_symlink(tree.folder("outside"), tree.root() / relative);
  };
  const std::vector<Case> cases = {
      {".quorvane a file", [](const auto& tree) { tree.write(".quorvane", "x"); }, ".quorvane"},
      {".quorvane a link", [&](const auto& tree) { link_to_outside(tree, ".quorvane"); }, ".quorvane"},
      {"runtime a file", [](const auto& tree) { tree.write(".quorvane/runtime", "x"); }, ".quorvane/runtime"},
      {"runtime a link", [&](const auto& tree) { link_to_outside(tree, ".quorvane/runtime"); }, ".quorvane/runtime"},
      {"runtime a dangling link",
       [](const auto& tree) {
         tree.folder(".quorvane");
         // The target does not exist, so the entry is a link to nothing rather than an absent
         // folder.
         fs::create_symlink(tree.root() / "nowhere", tree.root() / ".quorvane/runtime");
       },
       ".quorvane/runtime"},
      {"runtime a FIFO",
       [](const auto& tree) {
         tree.folder(".quorvane");
         // mkfifo makes a named pipe, an entry that is neither a file, a folder nor a link.
         ASSERT_EQ(::mkfifo((tree.root() / ".quorvane/runtime").c_str(), 0644), 0);
       },
       ".quorvane/runtime"},
  };
  for (const Case& fault : cases) {
    SCOPED_TRACE(fault.name);
    // A fresh tree for each case keeps one arrangement from affecting the next.
    testing::GameTree game;
    fault.arrange(game);
    auto created = LaunchRuntime::create(game.game_dir());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().display(),
              "Storage error: Directory is not a regular directory: " + (game.root() / fault.faulty).string());
    // outside exists only in the link cases, and it must still be empty.
    if (fs::exists(game.root() / "outside")) {
      EXPECT_TRUE(fs::is_empty(game.root() / "outside"));
    }
  }
}

TEST_F(LaunchRuntimeFolders, TheFolderIsTheLaunchersUntilTheGameRunsThenTheGames) {
  auto created = LaunchRuntime::create(tree.game_dir());
  ASSERT_TRUE(created) << created.error().display();
  const fs::path folder = created->folder().path;
  EXPECT_EQ(folder.parent_path(), runtime);
  // A new launch folder sits directly in runtime and holds natives, temp and owner, nothing else.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"natives", "owner", "temp"}));
  // Until hand_over the owner file marks the launcher's own process.
  EXPECT_EQ(read_text(folder / "owner"), process_mark_text(this_process_mark()));

  // Another process's mark: the same id, start ticks plus 7, and this boot.
  const ProcessMark game{this_process_mark().process, this_process_mark().start_ticks + 7, this_boot_id()};
  // hand_over rewrites owner with the game's mark and returns the place that remove_launch_folder
  // needs afterwards.
  const LaunchFolderPlace place = created->hand_over(game);
  EXPECT_EQ(read_text(folder / "owner"), process_mark_text(game));
  remove_launch_folder(place);
  EXPECT_FALSE(fs::exists(folder));

  // A game whose mark cannot be told leaves the folder unmarked, never the launcher's.
  auto unknown = LaunchRuntime::create(tree.game_dir());
  ASSERT_TRUE(unknown);
  const fs::path unknown_folder = unknown->folder().path;
  // With no game mark the owner file is deleted rather than left naming the launcher.
  const LaunchFolderPlace unknown_place = unknown->hand_over(std::nullopt);
  EXPECT_EQ(names_in(unknown_folder), (std::vector<std::string>{"natives", "temp"}));
  remove_launch_folder(unknown_place);
}

TEST_F(LaunchRuntimeFolders, ALaunchRemovesTheFoldersOfGoneOwnersAndKeepsEveryOther) {
  const ProcessMark gone = gone_process_mark();
  const ProcessMark running = this_process_mark();
  // The same id given to a later process: the folder's own process is gone.
  const ProcessMark reused{running.process, running.start_ticks + 1, running.boot};
  // The same id and start time in another boot: a process of before a restart.
  const ProcessMark rebooted{running.process, running.start_ticks, std::string(32, 'a')};
  // Only the first three marks name a process not running now, so only their folders are removed.
  earlier_launch("a-game-gone", process_mark_text(gone));
  earlier_launch("b-id-reused", process_mark_text(reused));
  earlier_launch("b-rebooted", process_mark_text(rebooted));
  earlier_launch("c-running", process_mark_text(running));
  // Marked before marks told boots apart: read as then.
  earlier_launch("c-running-earlier-mark", process_mark_text({running.process, running.start_ticks, ""}));
  // Folders with no owner file, or with text that is not a mark, are kept; so is a plain file in
  // runtime even when it holds a gone mark.
  earlier_launch("d-unmarked", "");
  earlier_launch("e-unreadable-mark", "launcher");
  tree.write(".quorvane/runtime/f-a-file", process_mark_text(gone));
  // A link is never entered, even when what it leads to looks like a gone launch.
  tree.write("elsewhere/owner", process_mark_text(gone));
  fs::create_directory_symlink(tree.root() / "elsewhere", runtime / "g-a-link");

  // The cleanup happens inside create, before the new folder is returned.
  auto created = LaunchRuntime::create(tree.game_dir());
  ASSERT_TRUE(created) << created.error().display();
  const std::string own = fs::path(created->folder().path).filename().string();
  // Survivors: the running owner in both mark forms, the unmarked and unreadable folders, the
  // file, the link and the new folder.
  std::vector<std::string> expected{"c-running", "c-running-earlier-mark", "d-unmarked", "e-unreadable-mark", "f-a-file", "g-a-link", own};
  std::ranges::sort(expected);
  EXPECT_EQ(names_in(runtime), expected);
  // The link's target and the running launch's contents are left as they were.
  EXPECT_EQ(read_text(tree.root() / "elsewhere/owner"), process_mark_text(gone));
  EXPECT_EQ(read_text(runtime / "c-running/natives/lib.so"), "native");
}

}  // namespace
}  // namespace qv
