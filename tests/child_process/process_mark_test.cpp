/*
 * Checks ProcessMark, which names a process by id, start ticks and boot id so that a reused id is
 * not taken for the same process. Marks of this process, a forked child and a spawned program are
 * compared while running, after ending but before reaping, and after reaping. Further tests cover
 * matching the running program and the working folder, and the text forms a mark is stored in.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/process_mark.h"

namespace qv {
namespace {

TEST(ProcessMark, TellsARunningProcessFromOneThatIsGoneOrReplaced) {
  const ProcessMark self = this_process_mark();
  EXPECT_EQ(self.process, ::getpid());
  EXPECT_GT(self.start_ticks, 0u);
  EXPECT_TRUE(process_mark_is_running(self));
  // The same id with another start time is a later process that reused the id.
  EXPECT_FALSE(process_mark_is_running({self.process, self.start_ticks + 1, self.boot}));

  // The child reports over a pipe, because its expectations would not reach the parent; afterwards
  // it waits in pause until killed.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // A forked child has a mark of its own, not its parent's.
    const ProcessMark own = this_process_mark();
    // The child's mark must carry its own pid and differ from the parent's.
    const char own_mark = own.process == ::getpid() && own != self ? 'y' : 'n';
    (void)!::write(report[1], &own_mark, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  char own_mark = 0;
  EXPECT_EQ(::read(report[0], &own_mark, 1), 1);
  ::close(report[0]);
  EXPECT_EQ(own_mark, 'y');
  const auto child_mark = process_mark_of(child);
  ASSERT_TRUE(child_mark);
  EXPECT_TRUE(process_mark_is_running(*child_mark));
  ::kill(child, SIGKILL);
  // Ended but not yet collected: no longer running, though its entry remains.
  siginfo_t ended{};
  // WNOWAIT waits for the kill to take effect but leaves the child unreaped, so its entry still
  // exists.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_mark_is_running(*child_mark));
  // The mark read from the ended, unreaped child equals the one taken while it ran.
  EXPECT_EQ(process_mark_of(child), child_mark);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_mark_is_running(*child_mark));
  // Once reaped, no mark can be read for that id.
  EXPECT_FALSE(process_mark_of(child));
}

TEST(ProcessMark, AMarkOfAnotherBootNamesNoProcessAndAMarkWithoutOneIsReadAsBefore) {
  const ProcessMark self = this_process_mark();
  // The boot id is 32 characters and matches this_boot_id.
  ASSERT_EQ(self.boot.size(), 32u);
  EXPECT_EQ(self.boot, this_boot_id());
  // After a reboot a new process can carry the same id and start time.
  EXPECT_FALSE(process_mark_is_running({self.process, self.start_ticks, std::string(32, '0')}));
  // An empty boot id skips the boot comparison.
  EXPECT_TRUE(process_mark_is_running({self.process, self.start_ticks, ""}));
}

TEST(ProcessMark, OnlyAProcessOfThisVeryProgramCountsAsOneOfOurs) {
  const ProcessMark self = this_process_mark();
  EXPECT_TRUE(process_mark_runs_this_program(self));
  // With a start time one tick off, the mark names no running process, so it is not counted as
  // ours.
  EXPECT_FALSE(process_mark_runs_this_program({self.process, self.start_ticks + 1, self.boot}));

  // A fork still runs this program, while the spawned sleep has replaced it with another one.
  const pid_t forked = ::fork();
  if (forked == 0) {
    ::pause();
    ::_exit(0);
  }
  // The C library's spawn returns once the child runs the new program.
  pid_t other = 0;
  char sleep_name[] = "sleep";
  char seconds[] = "60";
  char* arguments[] = {sleep_name, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&other, "/bin/sleep", nullptr, nullptr, arguments, environ), 0);
  const auto forked_mark = process_mark_of(forked);
  ASSERT_TRUE(forked_mark);
  EXPECT_TRUE(process_mark_runs_this_program(*forked_mark));
  const auto other_mark = process_mark_of(other);
  ASSERT_TRUE(other_mark);
  EXPECT_TRUE(process_mark_is_running(*other_mark));
  EXPECT_FALSE(process_mark_runs_this_program(*other_mark));
  // Both children are killed and reaped so none outlives the test.
  for (pid_t child : {forked, other}) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

TEST(ProcessMark, AProcessWorksInTheFolderItRunsInByIdentityNotByPath) {
  // The sleeper runs in /usr; folders are compared by identity, so /usr/lib/.. opens the same
  // folder and matches.
  auto sleeper = spawn_child(ChildCommand{.program = "/bin/sleep", .args = {"60"}, .working_dir = "/usr"});
  ASSERT_TRUE(sleeper) << sleeper.error().text;
  const auto mark = process_mark_of(sleeper->pid);
  ASSERT_TRUE(mark);
  // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
  // out of children.
  const auto folder = [](const char* path) { return UniqueFd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)); };
  const UniqueFd usr = folder("/usr");
  const UniqueFd usr_again = folder("/usr/lib/..");
  const UniqueFd other = folder("/tmp");
  ASSERT_TRUE(usr && usr_again && other);
  EXPECT_TRUE(process_mark_works_in(*mark, usr.get()));
  EXPECT_TRUE(process_mark_works_in(*mark, usr_again.get()));
  EXPECT_FALSE(process_mark_works_in(*mark, other.get()));
  // A mark with the wrong start time matches no folder.
  EXPECT_FALSE(process_mark_works_in({mark->process, mark->start_ticks + 1, mark->boot}, usr.get()));
  // Once the group is killed and reaped, the mark no longer works in the folder.
  kill_child_group(sleeper->pid);
  ASSERT_TRUE(wait_child(sleeper->pid));
  EXPECT_FALSE(process_mark_works_in(*mark, usr.get()));
}

TEST(ProcessMark, StoredTextRoundTripsAndRefusesAnythingElse) {
  const std::string boot = "0123456789abcdef0123456789abcdef";
  const ProcessMark mark{4242, 987654321, boot};
  // The text form is id, start ticks and boot, separated by single spaces; the name form uses the
  // separator passed in.
  EXPECT_EQ(process_mark_text(mark), "4242 987654321 " + boot);
  EXPECT_EQ(parse_process_mark(process_mark_text(mark)), mark);
  EXPECT_EQ(process_mark_name(mark, '-'), "4242-987654321-" + boot);
  EXPECT_EQ(parse_process_mark_name(process_mark_name(mark, '.'), '.'), mark);
  // Stored before boots were told apart.
  EXPECT_EQ(parse_process_mark("4242 987654321"), (ProcessMark{4242, 987654321, ""}));
  // Refused: empty or missing fields, trailing, leading or doubled spaces, a zero or negative id,
  // non-digits, a fourth number, an id past the process id range, a boot with trailing space,
  // wrong length or upper case, and the name form's separator.
  for (const std::string& bad : std::vector<std::string>{"", "4242", "4242 ", " 4242 1", "0 5", "-1 5", "4242 x", "4242  1", "4242 1 2",
                          "99999999999 1", "4242 1 " + boot + " ", "4242 1 " + boot.substr(1),
                          "4242 1 0123456789ABCDEF0123456789ABCDEF", "4242-1-" + boot}) {
    EXPECT_FALSE(parse_process_mark(bad)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace qv
