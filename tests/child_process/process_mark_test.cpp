#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_mark.h"

namespace qv {
namespace {

TEST(ProcessMark, TellsARunningProcessFromOneThatIsGoneOrReplaced) {
  const ProcessMark self = this_process_mark();
  EXPECT_EQ(self.process, ::getpid());
  EXPECT_GT(self.start_ticks, 0u);
  EXPECT_TRUE(process_mark_is_running(self));
  // The same id with another start time is a later process that reused the id.
  EXPECT_FALSE(process_mark_is_running({self.process, self.start_ticks + 1}));

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // A forked child has a mark of its own, not its parent's.
    const ProcessMark own = this_process_mark();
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
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_mark_is_running(*child_mark));
  EXPECT_EQ(process_mark_of(child), child_mark);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_mark_is_running(*child_mark));
  EXPECT_FALSE(process_mark_of(child));
}

TEST(ProcessMark, StoredTextRoundTripsAndRefusesAnythingElse) {
  const ProcessMark mark{4242, 987654321};
  EXPECT_EQ(process_mark_text(mark), "4242 987654321");
  EXPECT_EQ(parse_process_mark(process_mark_text(mark)), mark);
  for (const char* bad : {"", "4242", "4242 ", " 4242 1", "0 5", "-1 5", "4242 x", "4242  1", "4242 1 2", "99999999999 1"}) {
    EXPECT_FALSE(parse_process_mark(bad)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace qv
