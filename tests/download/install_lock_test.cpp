/*
 * Tests the per-game-directory install lock and DirectoryGuard. acquire_install_lock returns
 * either a guard or a busy Download error; the tests check that a second holder in the same
 * process or in another process is refused, that a different folder is independent, and that every
 * way a guard ends, including moves and exceptions, frees the lock. A linked launcher folder must
 * be refused without leaving the lock taken, and DirectoryGuard must remove its tree on
 * destruction unless released.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <thread>

#include "download/install_lock.h"
#include "temp_tree.h"

namespace qv {
namespace {

// Exact text of the refusal when the folder's lock is already held.
constexpr const char* busy = "Download error: Another Minecraft version is already being installed in this game directory";

GameDir game_dir_at(const std::filesystem::path& path) { return *resolve_game_dir(path.string(), true); }

// An install that fails after taking the lock, as any later step might.
Result<void> failing_install(const GameDir& game_dir) {
  // The guard lives only in this scope, so returning either error destroys it and frees the lock.
  auto lock = acquire_install_lock(game_dir);
  if (!lock) return fail(lock.error());
  return fail(AppError::download("step failed"));
}

TEST(InstallLock, SecondInstallOfOneFolderIsRefusedUntilTheFirstEnds) {
  testing::TempTree tree;
  const GameDir game_dir = game_dir_at(tree.dir("game"));
  std::promise<void> held, finish;
  // The thread keeps the lock until finish is set, and signals held only after it has taken the
  // lock.
  std::thread first([&] {
    auto lock = acquire_install_lock(game_dir);
    ASSERT_TRUE(lock);
    held.set_value();
    finish.get_future().wait();
  });
  held.get_future().wait();

  auto second = acquire_install_lock(game_dir);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), busy);
  // Another folder has its own lock, unaffected by the first.
  EXPECT_TRUE(acquire_install_lock(game_dir_at(tree.dir("other"))));

  finish.set_value();
  first.join();
  // Once the first thread's guard is destroyed, the lock can be taken again.
  EXPECT_TRUE(acquire_install_lock(game_dir));
}

TEST(InstallLock, EveryExitPathFreesTheKey) {
  testing::TempTree tree;
  const GameDir game_dir = game_dir_at(tree.dir("game"));
  EXPECT_EQ(failing_install(game_dir).error().display(), "Download error: step failed");
  // The second call would report busy if the first failing path had kept the lock.
  EXPECT_EQ(failing_install(game_dir).error().display(), "Download error: step failed");

  std::optional<InstallLockGuard> moved;
  {
    auto lock = acquire_install_lock(game_dir);
    ASSERT_TRUE(lock);
    // Moving the guard out transfers the hold, so destroying the moved-from guard at the end of
    // the scope must not free it.
    moved.emplace(std::move(*lock));
  }
  EXPECT_EQ(acquire_install_lock(game_dir).error().display(), busy) << "a moved guard still holds the key";
  moved.reset();

  // Stack unwinding from the exception destroys the guard and releases the lock.
  try {
    auto lock = acquire_install_lock(game_dir);
    throw std::runtime_error("task dropped");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(acquire_install_lock(game_dir));
}

// Another launcher process holding the folder's lock keeps this one out; killed,
// it leaves nothing taken.
TEST(InstallLock, AnotherProcessHoldingTheFolderIsRespectedUntilItDies) {
  testing::TempTree tree;
  const GameDir game_dir = game_dir_at(tree.dir("game"));
  // The child reports through the pipe whether it got the lock, then waits in pause until killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    auto lock = acquire_install_lock(game_dir);
    const char answer = lock ? 'y' : 'n';
    (void)::write(ready[1], &answer, 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');

  auto refused = acquire_install_lock(game_dir);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), busy);

  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // After SIGKILL nothing in the child ran to release the lock, yet it can be taken, so the hold
  // ends with the process; the lock file stays behind as a regular file.
  EXPECT_TRUE(acquire_install_lock(game_dir));
  EXPECT_TRUE(std::filesystem::is_regular_file(game_dir.path() / install_lock_file));
}

// The lock file is reached through the game directory's walk: a link in its place is not followed.
TEST(InstallLock, ALinkedLauncherFolderIsRefused) {
  testing::TempTree tree;
  const GameDir game_dir = game_dir_at(tree.dir("game"));
  // The launcher folder inside the game directory is replaced by a link to another folder.
  tree.link("game/.quorvane", tree.dir("elsewhere"));
  auto refused = acquire_install_lock(game_dir);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Io);
  // Nothing was created through the link, and a later attempt is not told busy, so the refusal
  // held no lock.
  EXPECT_TRUE(std::filesystem::is_empty(tree.root() / "elsewhere"));
  EXPECT_TRUE(failing_install(game_dir).error().display() != busy) << "the refusal left no key behind";
}

TEST(DirectoryGuard, RemovesItsTreeUnlessHandedOn) {
  namespace fs = std::filesystem;
  const auto base = fs::temp_directory_path() / fmt::format("qv-dirguard-{}", ::getpid());
  fs::create_directories(base / "launch" / "natives");
  fs::create_directories(base / "kept");
  std::ofstream(base / "launch" / "natives" / "lib.so") << "x";
  // A link inside the guarded tree points at a folder outside it.
  fs::create_directory_symlink(base / "kept", base / "launch" / "link");
  std::ofstream(base / "kept" / "data") << "x";
  { DirectoryGuard guard(base / "launch"); }
  EXPECT_FALSE(fs::exists(base / "launch"));
  // Removal deletes the link itself, not the folder it points to.
  EXPECT_TRUE(fs::exists(base / "kept" / "data"));
  { DirectoryGuard already_gone(base / "launch"); }
  {
    // release hands back the path and keeps the guard from removing it; a guard whose folder is
    // already gone is destroyed without error.
    DirectoryGuard handed_on(base / "kept");
    EXPECT_EQ(handed_on.release(), base / "kept");
  }
  EXPECT_TRUE(fs::exists(base / "kept" / "data"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace qv
