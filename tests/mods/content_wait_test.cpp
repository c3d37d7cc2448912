/*
 * Tests how lock_game_content waits for and settles the content lock of a game folder. A
 * half-finished change is left as a journal under .quorvane that names the process which made it.
 * When that process belongs to another program, the journal is undone at once. When the owner is a
 * still-running process of this program, the lock waits within the bound and then refuses, leaving
 * the change for later. Once the owner has exited, the change is undone. HeldChild forks processes
 * of this test program that take locks and stay alive until released. Each attempt counts how
 * often its on_wait callback was called.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "fs/file_lock.h"
#include "mods/changes/change_journal.h"
#include "mods/changes/content_lock.h"
#include "mods/install/content_install_lock.h"
#include "platform/child_process.h"
#include "recording_sink.h"
#include "scratch_game.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::ScratchGame;

// The bound on each wait, kept short because several tests expect the attempt to give up.
constexpr auto kShortBound = 300ms;

// A game directory in which a change renamed mods/a.jar to a.jar.disabled
// and went no further, its journal naming `owner`.
struct HalfChange {
  ScratchGame scratch;

  // The journal records one uncommitted move from mods/a.jar to mods/a.jar.disabled, together with
  // the renamed file's inode, so settling it means renaming the file back.
  explicit HalfChange(const ProcessMark& owner) {
    scratch.write("game/mods/a.jar.disabled", "a");
    const JournalRecord record{.owner = owner,
                               .moves = {{"mods/a.jar", "mods/a.jar.disabled", false,
                                          scratch.inode("game/mods/a.jar.disabled")}},
                               .committed = false,
                               .registry_sha256 = {},
                               .swap = {}};
    scratch.write("game/.quorvane/content-journal.json", journal_text(record));
  }
  // Holds when the game folder's listed files are exactly mods/a.jar with its content.
  bool undone() const { return scratch.files("game") == std::map<std::string, std::string>{{"mods/a.jar", "a"}}; }
  bool untouched() const {
    return std::filesystem::exists(scratch / "game/mods/a.jar.disabled") &&
           std::filesystem::exists(scratch / "game/.quorvane/content-journal.json");
  }
};

// One try at the content lock with a short bound, and how often it said it waits.
struct Attempt {
  std::expected<ContentLock, std::string> lock;
  int told;
};

// The counter is captured by reference and read only after lock_game_content has returned.
Attempt try_content_lock(const GameDir& game) {
  int told = 0;
  auto lock = lock_game_content(game, {.bound = kShortBound, .on_wait = [&] { ++told; }});
  return {std::move(lock), told};
}

// An empty string stands for a lock that was taken.
std::string error_of(const Attempt& attempt) { return attempt.lock ? "" : attempt.lock.error(); }

// A process of this test program (a launcher, as far as marks can tell) that
// runs `work` and then stays until released.
class HeldChild {
 public:
  // The child writes one byte on ready once work has run, then blocks reading release until the
  // parent closes its end. _exit then leaves without running the parent's exit handlers or
  // destructors.
  template <class Work>
  explicit HeldChild(Work work) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      work();
      char byte = 1;
      (void)::write(ready[1], &byte, 1);
      (void)::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char byte;
    // If work exits the child early, ready's write end closes unwritten, the read returns 0 and
    // this check fails with the message.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child failed before it was ready";
    ::close(ready[0]);
  }
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;
  ~HeldChild() { release(); }

  pid_t pid() const { return pid_; }
  // Closing the write end wakes the child, and waitpid reaps it so its mark no longer runs. A
  // second call returns at once.
  void release() {
    if (release_[1] < 0) return;
    ::close(std::exchange(release_[1], -1));
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  // -1 marks an end that is closed.
  int release_[2] = {-1, -1};
};

TEST(ContentLockWait, AJournalOfAProcessOfAnotherProgramIsSettledAtOnce) {
  auto sleeper = spawn_child(ChildCommand{.program = "/bin/sleep", .args = {"60"}, .working_dir = {}});
  ASSERT_TRUE(sleeper) << sleeper.error().text;
  const auto mark = process_mark_of(sleeper->pid);
  ASSERT_TRUE(mark && process_mark_is_running(*mark));
  // A live /bin/sleep process belongs to another program, so its half change is undone with no
  // wait and no on_wait call.
  HalfChange scene(*mark);

  const Attempt attempt = try_content_lock(scene.scratch.game());
  EXPECT_EQ(error_of(attempt), "");
  EXPECT_EQ(attempt.told, 0);
  EXPECT_TRUE(scene.undone());
  ::kill(sleeper->pid, SIGKILL);
  (void)wait_child(sleeper->pid);
}

// The child is a process of this program, so while it lives the attempt waits the bound, calls
// on_wait once, refuses naming its pid and leaves the journal alone.
TEST(ContentLockWait, AChangeOfARunningLauncherIsWaitedForWithinTheBoundAndSettledOnceItIsGone) {
  HeldChild launcher([] {});
  HalfChange scene(*process_mark_of(launcher.pid()));

  const Attempt waited = try_content_lock(scene.scratch.game());
  EXPECT_EQ(error_of(waited),
            "Another launcher (process " + std::to_string(launcher.pid()) + ") is changing this game folder");
  EXPECT_EQ(waited.told, 1);
  EXPECT_TRUE(scene.untouched());

  // After release and reaping, the same call settles the half change.
  launcher.release();
  EXPECT_EQ(error_of(try_content_lock(scene.scratch.game())), "");
  EXPECT_TRUE(scene.undone());
}

TEST(ContentLockWait, ALauncherHoldingTheLockIsNamedByTheNoteItLeftThere) {
  ScratchGame scratch;
  HeldChild holder([&] {
    // Kept in a static so the lock outlives work and lasts until the child exits.
    static std::optional<ContentLock> held;
    auto lock = lock_game_content(scratch.game());
    if (!lock) ::_exit(1);
    held.emplace(std::move(*lock));
  });

  // Two tasks of this launcher at once: the one that waits for the other's
  // turn names the launcher that both wait for.
  auto second = std::async(std::launch::async, [&] { return try_content_lock(scratch.game()); });
  const Attempt waited = try_content_lock(scratch.game());
  const std::string text =
      "Another launcher (process " + std::to_string(holder.pid()) + ") is changing this game folder";
  EXPECT_EQ(error_of(waited), text);
  EXPECT_EQ(waited.told, 1);
  // Both threads get the same text naming the holder's pid.
  EXPECT_EQ(error_of(second.get()), text);
  holder.release();
  EXPECT_EQ(error_of(try_content_lock(scratch.game())), "");
}

TEST(ContentLockWait, AHolderWithoutANoteOfARunningProcessIsNotNamed) {
  HeldChild gone([] {});
  // The mark of a process that has already been reaped, so it is no longer running.
  const std::string gone_note = process_mark_text(*process_mark_of(gone.pid()));
  gone.release();
  // An empty note, an exited process's mark and unparsable text each lead to the unnamed message.
  for (const std::string& note : {std::string(), gone_note, std::string("not a process mark")}) {
    SCOPED_TRACE(note);
    ScratchGame scratch;
    scratch.write("game/.quorvane/content.lock", note);
    // Takes the file's lock as an older launcher would, leaving the note as it is.
    HeldChild holder([&] {
      static std::optional<FileLock> held;
      auto state = open_directory(scratch / "game/.quorvane");
      // A failed open is folded into an empty result, so either failure exits the child with 1
      // before it is ready.
      auto lock = state ? try_lock_file_at(state->get(), *SafeName::parse("content.lock"))
                        : Result<std::optional<FileLock>>(std::nullopt);
      if (!lock || !*lock) ::_exit(1);
      held.emplace(std::move(**lock));
    });
    EXPECT_EQ(error_of(try_content_lock(scratch.game())), "Another launcher is changing this game folder");
  }
}

// While this thread holds the lock, another thread of the same process waits the bound and gets
// the same-launcher message. Once the scope ends, the lock is free and on_wait is never called.
TEST(ContentLockWait, AnotherTaskOfThisLauncherIsWaitedForWithinTheBound) {
  ScratchGame scratch;
  {
    auto held = lock_game_content(scratch.game());
    ASSERT_TRUE(held) << held.error();
    const Attempt waited = std::async(std::launch::async, [&] { return try_content_lock(scratch.game()); }).get();
    EXPECT_EQ(error_of(waited), "Another operation of this launcher is changing this game folder");
    EXPECT_EQ(waited.told, 1);
  }
  const Attempt free = std::async(std::launch::async, [&] { return try_content_lock(scratch.game()); }).get();
  EXPECT_EQ(error_of(free), "");
  EXPECT_EQ(free.told, 0);
}

TEST(ContentLockWait, AnInstallThatWaitsSaysSoInItsOwnPhase) {
  ScratchGame scratch;
  test::RecordingSink sink;
  const ContentOperation operation{sink, "op", ContentType::Modpacks};
  std::optional<ContentLock> held;
  {
    auto lock = lock_game_content(scratch.game());
    ASSERT_TRUE(lock) << lock.error();
    held.emplace(std::move(*lock));
  }
  auto waiting = std::async(std::launch::async, [&] {
    auto lock = lock_content_for_install(operation, "install", scratch.game());
    return lock ? std::string() : lock.error();
  });
  // Polls for up to 30 seconds for the waiting event before releasing the held lock, so the
  // install takes the lock only after it has reported the wait.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (sink.payloads(kContentInstallProgressEvent).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  held.reset();
  EXPECT_EQ(waiting.get(), "");
  // Exactly one event is sent, in the "install" phase, with zero bytes and every total left null.
  EXPECT_EQ(sink.payloads(kContentInstallProgressEvent), (std::vector<Json>{{{"operationId", "op"},
                                                                             {"category", "modpacks"},
                                                                             {"phase", "install"},
                                                                             {"message", "Ожидание другого лаунчера"},
                                                                             {"downloadedBytes", 0},
                                                                             {"totalBytes", nullptr},
                                                                             {"filesDone", nullptr},
                                                                             {"filesTotal", nullptr},
                                                                             {"currentFile", nullptr}}}));
}

}  // namespace
}  // namespace qv
