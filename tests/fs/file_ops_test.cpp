/*
 * Exercises the file-system layer against a fresh temporary folder for each test. It covers atomic
 * replacement of files by game path or through an open folder, and refusal to write through links,
 * non-regular entries or an empty path. It also covers naming and clean-up of temporary siblings,
 * file locks with and without waiting, the deleting guard for temporary files, link-safe tree
 * removal, descriptor-relative walks and private directory creation. Each test builds its layout
 * with std::filesystem, calls the layer, then checks both the result or error text and the folder
 * listing, so a stray temporary file or an entry made behind a link shows up as a failure.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "fs/atomic_write.h"
#include "fs/dir_ops.h"
#include "fs/file_lock.h"
#include "fs/game_dir.h"
#include "fs/remove_tree.h"
#include "fs/temp_file_guard.h"
#include "fs/temp_sibling.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which the
// polling test counts as a bad read.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Lists one folder's entry names, hidden ones included, sorted so expected listings can be written
// in a fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id plus a per-process counter give each test its own folder; removing it first
    // clears anything an earlier run with the same id left there.
    dir_ = fs::temp_directory_path() / fmt::format("qv-fs-{}-{}", ::getpid(), counter_++);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // remove_all deletes links as entries without following them, so targets outside the folder are
  // not touched.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  static inline int counter_ = 0;
};

TEST_F(FileOps, AtomicWriteReplacesAndLeavesNoSiblings) {
  // The folder already exists from SetUp, so it is resolved without asking for creation.
  const GameDir game = *resolve_game_dir(dir_.string(), false);
  const auto target = *RelativePath::parse("deep/profile.json");
  // The first write must also create the missing "deep" folder; the second replaces the file that
  // now exists.
  ASSERT_TRUE(write_file_atomic(game, target, "old"));
  ASSERT_TRUE(write_file_atomic(game, target, "new"));
  EXPECT_EQ(read_file(dir_ / "deep" / "profile.json"), "new");
  // Only the target remains, so neither write left a temporary sibling behind.
  EXPECT_EQ(names_in(dir_ / "deep"), std::vector<std::string>{"profile.json"});

  auto deep = open_directory(dir_ / "deep");
  ASSERT_TRUE(deep);
  // The descriptor form takes an open folder and a single checked name instead of a path from the
  // game directory, and must leave the same clean listing.
  ASSERT_TRUE(write_file_atomic_at(deep->get(), *SafeName::parse("profile.json"), "at"));
  EXPECT_EQ(read_file(dir_ / "deep" / "profile.json"), "at");
  EXPECT_EQ(names_in(dir_ / "deep"), std::vector<std::string>{"profile.json"});
}

TEST_F(FileOps, AtomicWriteRefusesLinksAndDirectories) {
  const GameDir game = *resolve_game_dir(dir_.string(), false);
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  fs::create_directories(dir_ / "target-dir");
  std::ofstream(dir_ / "outside.txt") << "keep";
  fs::create_symlink(dir_ / "outside.txt", dir_ / "link.txt");

  struct Case {
    RelativePath target;
    std::string error;
  };
  // The message names the target's whole parent folder, not only the link inside it: for
  // linked/deeper/a.txt it is the full path ending in linked/deeper.
  const auto refused_folder = [&](const char* folder) {
    return fmt::format("Download error: Refusing to write through non-regular directory: {}", (dir_ / folder).string());
  };
  // The first two targets are themselves a folder and a link; the next three have a link or a
  // regular file among the folders on the way; the last is an empty path.
  const std::vector<Case> cases = {
      {*RelativePath::parse("target-dir"),
       fmt::format("Download error: Refusing to replace non-regular file: {}", (dir_ / "target-dir").string())},
      {*RelativePath::parse("link.txt"),
       fmt::format("Download error: Refusing to replace non-regular file: {}", (dir_ / "link.txt").string())},
      {*RelativePath::parse("linked/a.txt"), refused_folder("linked")},
      // A link above the last folder is refused too; nothing is made behind it.
      {*RelativePath::parse("linked/deeper/a.txt"), refused_folder("linked/deeper")},
      {*RelativePath::parse("outside.txt/a.txt"), refused_folder("outside.txt")},
      {RelativePath(), "Download error: Invalid output path"},
  };
  for (const auto& c : cases) {
    auto written = write_file_atomic(game, c.target, "bytes");
    // The streamed text names the case that was unexpectedly written.
    ASSERT_FALSE(written) << c.target.text();
    EXPECT_EQ(written.error().display(), c.error);
  }
  // After every refusal nothing has changed: the folder and the link are intact, the outside file
  // keeps its text, nothing reached "real" through the link, and the listing holds no new folder
  // or temporary file.
  EXPECT_TRUE(fs::is_directory(dir_ / "target-dir"));
  EXPECT_TRUE(fs::is_empty(dir_ / "target-dir"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(read_file(dir_ / "outside.txt"), "keep");
  EXPECT_TRUE(fs::is_empty(dir_ / "real"));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"link.txt", "linked", "outside.txt", "real", "target-dir"}));
}

// A reader polling the file during many replacements always finds it whole.
TEST_F(FileOps, AtomicWriteTargetIsNeverMissing) {
  const GameDir game = *resolve_game_dir(dir_.string(), false);
  const auto target = *RelativePath::parse("index.json");
  // The two contents differ in length and letter, so a torn or mixed read equals neither.
  const std::string first(4096, 'a'), second(8192, 'b');
  ASSERT_TRUE(write_file_atomic(game, target, first));
  std::atomic<bool> done = false;
  std::atomic<int> bad_reads = 0;
  // The reader polls without pause until the writer finishes; anything other than one whole
  // version, including the empty string of a missing file, is counted.
  std::thread reader([&] {
    while (!done) {
      auto content = read_file(dir_ / "index.json");
      if (content != first && content != second) ++bad_reads;
    }
  });
  // Writes alternate, starting with second at i = 0 and ending with first at i = 199.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(write_file_atomic(game, target, i % 2 ? first : second));
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0);
}

// The launcher's own hidden siblings carry its process id; those of a process
// that is gone are cleared before the next write of their target, and no name
// the launcher did not make is touched.
TEST_F(FileOps, TemporarySiblingsNameTheirProcess) {
  const auto target = *SafeName::parse("profile.json");
  const auto made = temp_sibling_name(target);
  ASSERT_TRUE(made);
  // Only the prefix (dot, target name, this process id) and the .tmp suffix are checked, not the
  // part between.
  EXPECT_TRUE(made->text().starts_with(fmt::format(".profile.json.{}.", ::getpid()))) << made->text();
  EXPECT_TRUE(made->text().ends_with(".tmp"));
  const std::string hex(32, 'a');
  // Dots inside the target name are allowed; another suffix, a pid with a leading zero or a
  // letter, upper-case or 31 hex digits, no leading dot, or an empty target name are not the
  // launcher's.
  struct Case {
    std::string name;
    bool launchers;
  } cases[] = {
      {made->text(), true},
      {".a.b.c.12." + hex + ".tmp", true},
      {".profile.json.12." + hex + ".backup", false},
      {".profile.json.012." + hex + ".tmp", false},
      {".profile.json.x12." + hex + ".tmp", false},
      {".profile.json.12." + std::string(32, 'A') + ".tmp", false},
      {".profile.json.12." + hex.substr(1) + ".tmp", false},
      {"profile.json.12." + hex + ".tmp", false},
      {"..12." + hex + ".tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_temp_sibling_name(c.name), c.launchers) << c.name;

  // The child exits at once and is reaped, so its pid belongs to no running process and a sibling
  // carrying it counts as stale.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = fmt::format(".profile.json.{}.{}.tmp", gone, hex);
  const std::string running = fmt::format(".profile.json.{}.{}.tmp", ::getpid(), hex);
  const std::string other_target = fmt::format(".other.json.{}.{}.tmp", gone, hex);
  // Three partial siblings: the gone process's for the target, this process's for the target, and
  // the gone process's for another target.
  for (const auto& name : {stale, running, other_target}) std::ofstream(dir_ / name) << "partial";
  auto folder = open_directory(dir_);
  ASSERT_TRUE(folder);
  // Writing the target removes only its stale sibling; the one with this live pid and the one for
  // other.json stay, as the sorted listing shows.
  ASSERT_TRUE(write_file_atomic_at(folder->get(), target, "{}"));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{other_target, running, "profile.json"}));
}

TEST_F(FileOps, FileLockIsHeldUntilDropped) {
  auto folder = open_directory(dir_);
  ASSERT_TRUE(folder);
  const auto name = *SafeName::parse("install.lock");
  // The outer result reports whether the call worked, the inner value whether the lock was taken;
  // both must hold here.
  auto first = try_lock_file_at(folder->get(), name);
  ASSERT_TRUE(first && *first);
  // The call succeeds but takes nothing while the first lock is held, even within the same
  // process.
  auto second = try_lock_file_at(folder->get(), name);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second) << "another open of the same file is another holder";
  // Resetting the held lock releases it, so the third try takes it again.
  first->reset();
  auto third = try_lock_file_at(folder->get(), name);
  ASSERT_TRUE(third && *third);

  fs::create_symlink(dir_ / "install.lock", dir_ / "linked.lock");
  // A name that is a link is refused as an error rather than locked through.
  EXPECT_FALSE(try_lock_file_at(folder->get(), *SafeName::parse("linked.lock")));
}

TEST_F(FileOps, WaitingFileLockWaitsForTheHolder) {
  auto folder = open_directory(dir_);
  ASSERT_TRUE(folder);
  const auto name = *SafeName::parse("content.lock");
  // Unlike try_lock_file_at, this call blocks until the lock is free.
  auto taken_first = lock_file_at(folder->get(), name);
  ASSERT_TRUE(taken_first);
  // Moving the lock into an optional lets the test release it at a chosen moment with reset.
  std::optional<FileLock> first = std::move(*taken_first);
  std::atomic<bool> taken = false;
  std::thread second([&] {
    auto lock = lock_file_at(folder->get(), name);
    taken = lock.has_value();
  });
  // The pause gives the thread time to reach its blocking call; taken still being false then shows
  // it is waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken) << "the second holder must wait";
  // Releasing the first lock lets the waiting thread take it, so join returns and taken is true.
  first.reset();
  second.join();
  EXPECT_TRUE(taken);
}

TEST_F(FileOps, TempFileGuardDeletesUnlessDisarmed) {
  std::ofstream(dir_ / "armed.tmp") << "x";
  std::ofstream(dir_ / "placed.tmp") << "x";
  auto folder = open_directory(dir_);
  ASSERT_TRUE(folder);
  {
    // Each guard removes its named file from the folder on destruction while armed; clearing armed
    // keeps the file, and a guard for a name that does not exist leaves the folder as it is.
    TempFileAtGuard armed(folder->get(), "armed.tmp");
    TempFileAtGuard placed(folder->get(), "placed.tmp");
    placed.armed = false;
    TempFileAtGuard never_created(folder->get(), "missing.tmp");
  }
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"placed.tmp"});
}

TEST_F(FileOps, RemoveTreeNeverFollowsLinks) {
  fs::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside" / "keep.txt") << "keep";
  fs::create_directories(dir_ / "tree" / "a" / "b");
  std::ofstream(dir_ / "tree" / "a" / "b" / "f.txt") << "x";
  // One link to a folder and one to a file, both pointing outside, sit inside the tree to be
  // removed.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "tree" / "a" / "link");
  fs::create_symlink(dir_ / "outside" / "keep.txt", dir_ / "tree" / "file-link");

  // symlink_status is used so a link left at "tree" would still count as existing; keep.txt still
  // reading "keep" shows neither link was followed.
  ASSERT_TRUE(remove_tree(dir_ / "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "tree")));
  EXPECT_EQ(read_file(dir_ / "outside" / "keep.txt"), "keep");
  EXPECT_TRUE(remove_tree(dir_ / "tree")) << "an absent tree counts as removed";
}

TEST_F(FileOps, DescriptorWalksCreateAndRefuse) {
  auto base = open_directory(dir_);
  ASSERT_TRUE(base);
  // With create true, each missing folder of x/y/z is made.
  auto made = open_subdirectory(base->get(), *RelativePath::parse("x/y/z"), true);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(dir_ / "x" / "y" / "z"));

  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "x" / "jump");
  // A link on the way is not entered even with create true: the walk fails with ENOTDIR and makes
  // nothing in "elsewhere", and open_directory likewise refuses a path that is a link.
  auto through_link = open_subdirectory(base->get(), *RelativePath::parse("x/jump/new"), true);
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().display(), "IO error: Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_FALSE(open_directory(dir_ / "x" / "jump"));

  auto name = *SafeName::parse("file.txt");
  auto created = create_file_exclusive(made->get(), name);
  ASSERT_TRUE(created);
  // A second exclusive creation of the same name fails with EEXIST instead of opening the existing
  // file.
  auto again = create_file_exclusive(made->get(), name);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "IO error: File exists (os error 17)");

  std::ofstream(dir_ / "x" / "y" / "z" / "other.txt") << "other";
  // rename_noreplace will not overwrite an existing destination; to a free name it moves the file
  // with its content.
  auto moved = rename_noreplace(made->get(), *SafeName::parse("other.txt"), made->get(), name);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), "IO error: File exists (os error 17)");
  ASSERT_TRUE(rename_noreplace(made->get(), *SafeName::parse("other.txt"), made->get(), *SafeName::parse("new.txt")));
  EXPECT_EQ(read_file(dir_ / "x" / "y" / "z" / "new.txt"), "other");

  // A FIFO is reported as kind Other, and opening it for reading is refused.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(*entry_kind(dir_ / "fifo"), EntryKind::Other);
  EXPECT_FALSE(open_file_for_reading(base->get(), *SafeName::parse("fifo")));
}

TEST_F(FileOps, PrivateDirectoriesAreMadeOwnerOnlyAndNeverThroughALink) {
  // Masks out set-id and sticky bits and compares the remaining permission bits with 0700.
  const auto owner_only = [](const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::all) == fs::perms::owner_all;
  };
  // A trailing separator is accepted, and the second call on the now existing folder must also
  // succeed.
  ASSERT_TRUE(create_private_directories(dir_ / "home/share/Ferrowick/"));
  ASSERT_TRUE(create_private_directories(dir_ / "home/share/Ferrowick")) << "an existing folder is no error";
  EXPECT_TRUE(owner_only(dir_ / "home")) << "missing parents are made 0700 too";
  EXPECT_TRUE(owner_only(dir_ / "home/share/Ferrowick"));

  // The user's own folders on the way may be links.
  fs::create_directory_symlink(dir_ / "home", dir_ / "linked-home");
  // A link in the part of the path that already exists is followed, so the new folders appear
  // inside "home".
  ASSERT_TRUE(create_private_directories(dir_ / "linked-home/data/Ferrowick"));
  EXPECT_TRUE(fs::is_directory(dir_ / "home/data/Ferrowick"));

  // A link that stands where a missing folder must be made is not entered, and the
  // link at the folder itself is left for the caller to refuse.
  fs::create_directory_symlink(dir_ / "nowhere", dir_ / "dangling");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "home/share/linked");
  // The dangling link stands where "dangling" would have to be made: the call gives ENOTDIR and
  // its target "nowhere" is never created.
  EXPECT_EQ(create_private_directories(dir_ / "dangling/Ferrowick"), std::unexpected(ENOTDIR));
  // When the link is the final folder itself the call succeeds without entering it, and
  // "elsewhere" stays empty.
  EXPECT_TRUE(create_private_directories(dir_ / "home/share/linked"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));

  std::ofstream(dir_ / "file") << "x";
  // A regular file on the way also gives ENOTDIR.
  EXPECT_EQ(create_private_directories(dir_ / "file/Ferrowick"), std::unexpected(ENOTDIR));
}

}  // namespace
}  // namespace qv
