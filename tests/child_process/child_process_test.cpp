/*
 * Runs real shell commands through run_captured and spawn_child to check how children start and
 * how their output and ending are collected. Both streams are captured up to a per-stream byte
 * cap. A timeout kills the child together with its descendants, tail mode keeps the last bytes,
 * and death by signal comes back as a negative exit code. The last two tests check the environment
 * seen by children and the one built for the window program.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "platform/child_process.h"
#include "platform/launcher_environment.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Wraps a script as sh -c, with an optional working folder.
ChildCommand shell(std::string script, std::optional<std::string> working_dir = {}) {
  return {.program = "/bin/sh", .args = {"-c", std::move(script)}, .working_dir = std::move(working_dir)};
}

TEST(ChildProcess, CapturesBothStreamsAndExitCode) {
  // Arguments: the command, the timeout and the per-stream byte cap.
  auto run = run_captured(shell("echo out; echo err >&2; exit 3"), 10s, 1024);
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->stdout_text, "out\n");
  EXPECT_EQ(run->stderr_text, "err\n");
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->timed_out);
}

TEST(ChildProcess, StartsCleanAndDetached) {
  // stdin is /dev/null, SIGPIPE is back to default, only the three standard
  // descriptors are open, the child leads its own session, the folder is set.
  auto run = run_captured(shell("cat; grep SigIgn /proc/self/status | cut -f2; ls /proc/$$/fd | tr '\\n' ' ';"
                                " echo; ps -o sid= -p $$; echo $$; pwd",
                                "/tmp"),
                          10s, 4096);
  ASSERT_TRUE(run);
  std::istringstream lines(run->stdout_text);
  std::string ignored, fds, sid, pid, cwd;
  std::getline(lines, ignored);
  std::getline(lines, fds);
  std::getline(lines, sid);
  std::getline(lines, pid);
  std::getline(lines, cwd);
  // SigIgn is a hex mask in which bit SIGPIPE-1 marks SIGPIPE as ignored; with SIGPIPE 13 that is
  // bit 12, value 0x1000, and it must be clear.
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1u << (SIGPIPE - 1)), 0u) << ignored;
  EXPECT_EQ(fds, "0 1 2 ");
  // A session leader's session id equals its own pid.
  EXPECT_EQ(std::stoi(sid), std::stoi(pid));
  EXPECT_EQ(cwd, "/tmp");
}

TEST(ChildProcess, HungChildAndItsGrandchildrenAreKilledAtTheTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  // The backgrounded sleep holds copies of the output pipes, so finishing well under 30 seconds
  // shows that it was killed too.
  auto run = run_captured(shell("echo started; sleep 30 & sleep 30"), 300ms, 1024);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->stdout_text, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ChildProcess, OutputBeyondTheCapIsDroppedWithoutBlockingTheChild) {
  // A million bytes against a cap of 100: the child can only reach the stderr line if bytes past
  // the cap are read and dropped rather than left to fill the pipe.
  auto run = run_captured(shell("head -c 1000000 /dev/zero; echo done >&2"), 10s, 100);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->stdout_text.size(), 100u);
  EXPECT_EQ(run->stderr_text, "done\n");
  EXPECT_EQ(run->exit_code, 0);
}

TEST(ChildProcess, TailModeKeepsExactlyTheLastBytes) {
  // Outputs of many reads, shorter than, equal to and longer than the cap; the
  // numbers make any misplaced byte visible.
  struct Case {
    int lines;
    std::size_t cap;
  } cases[] = {{10, 1000}, {200, 1000}, {100000, 100000}, {100000, 4096}, {100000, 777}};
  for (const auto& c : cases) {
    const std::string script = "seq 1 " + std::to_string(c.lines) + "; seq 1 " + std::to_string(c.lines) + " >&2";
    auto run = run_captured(shell(script), 10s, c.cap, OutputKeep::Tail);
    ASSERT_TRUE(run);
    std::string full;
    for (int i = 1; i <= c.lines; ++i) full += std::to_string(i) + "\n";
    // For example, 10 lines make 21 bytes, under the 1000 cap, so everything is kept and neither
    // stream is marked truncated.
    const std::string expected = full.size() > c.cap ? full.substr(full.size() - c.cap) : full;
    EXPECT_EQ(run->stdout_text, expected) << c.lines << " lines, cap " << c.cap;
    EXPECT_EQ(run->stderr_text, expected) << c.lines << " lines, cap " << c.cap;
    EXPECT_EQ(run->stdout_truncated, full.size() > c.cap);
    EXPECT_EQ(run->stderr_truncated, full.size() > c.cap);
  }
}

TEST(ChildProcess, NoTimeoutWaitsForTheChild) {
  // no_timeout lets the run wait as long as the child takes.
  auto run = run_captured(shell("sleep 0.2; echo late"), no_timeout, 100);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->stdout_text, "late\n");
}

TEST(ChildProcess, DeathBySignalIsNegative) {
  // The shell kills itself with signal 9, which comes back as exit code -9.
  auto run = run_captured(shell("kill -9 $$"), 10s, 100);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, -9);
}

TEST(ChildProcess, MissingProgramIsAnError) {
  // A program that cannot start makes the call fail with an Io error, instead of returning a run
  // with an exit code.
  auto run = run_captured(ChildCommand{.program = "/nonexistent/java", .args = {}, .working_dir = {}}, 10s, 100);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, ErrorKind::Io);
}

TEST(ChildProcess, PipedStdinReachesTheChild) {
  // pipe_stdin gives the parent a write end to the child's stdin; reset closes it, sending end of
  // file so cat can finish.
  auto child = spawn_child({.program = "/bin/cat", .args = {}, .working_dir = {}, .pipe_stdin = true});
  ASSERT_TRUE(child);
  ASSERT_EQ(::write(child->stdin_pipe.get(), "hello", 5), 5);
  child->stdin_pipe.reset();
  char buffer[16] = {};
  EXPECT_EQ(::read(child->stdout_pipe.get(), buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "hello");
  // wait_child reaps the child and returns its exit code.
  EXPECT_EQ(wait_child(child->pid).value(), 0);
}

TEST(ChildProcess, ChildrenStartWithoutTheLaunchersOwnVariables) {
  // Sets the launcher's own variables and an unrelated marker; the child must see only the marker.
  ASSERT_EQ(::setenv("JSC_useJIT", "false", 1), 0);
  ASSERT_EQ(::setenv("QUORVANE_STARTUP_ID", "desktop-1_TIME5", 1), 0);
  ASSERT_EQ(::setenv("QV_CHILD_MARK", "kept", 1), 0);
  // The variables are removed right after the run so later tests do not inherit them.
  auto run = run_captured(shell("env"), 10s, 1 << 20);
  ::unsetenv("JSC_useJIT");
  ::unsetenv("QUORVANE_STARTUP_ID");
  ::unsetenv("QV_CHILD_MARK");
  ASSERT_TRUE(run);
  EXPECT_NE(run->stdout_text.find("\nQV_CHILD_MARK=kept\n"), std::string::npos) << run->stdout_text;
  EXPECT_EQ(run->stdout_text.find("JSC_useJIT"), std::string::npos) << run->stdout_text;
  // Matching STARTUP_ID covers both the QUORVANE_ and DESKTOP_ forms.
  EXPECT_EQ(run->stdout_text.find("STARTUP_ID"), std::string::npos) << run->stdout_text;
}

// The cases show the rules: JSC_useJIT=false is appended and any earlier JSC_useJIT dropped, and a
// stale QUORVANE_STARTUP_ID is dropped. A non-empty DESKTOP_STARTUP_ID is passed on as
// QUORVANE_STARTUP_ID, an empty one is dropped, and values with = or empty values pass unchanged.
TEST(LauncherEnvironment, TheWindowProgramGetsTheEngineSettingAndTheStartupIdHandedOver) {
  struct Case {
    std::vector<const char*> started_with;
    std::vector<std::string> window;
  };
  const Case cases[] = {
      {{"HOME=/home/p", "PATH=/usr/bin"}, {"HOME=/home/p", "PATH=/usr/bin", "JSC_useJIT=false"}},
      // The player's own engine setting gives way; the launcher's variables are its own to set.
      {{"JSC_useJIT=true", "QUORVANE_STARTUP_ID=stale", "LANG=ru_RU.UTF-8"}, {"LANG=ru_RU.UTF-8", "JSC_useJIT=false"}},
      {{"DESKTOP_STARTUP_ID=menu-42_TIME1234", "HOME=/home/p"},
       {"QUORVANE_STARTUP_ID=menu-42_TIME1234", "HOME=/home/p", "JSC_useJIT=false"}},
      {{"DESKTOP_STARTUP_ID=", "A=b=c", "EMPTY="}, {"A=b=c", "EMPTY=", "JSC_useJIT=false"}},
      {{}, {"JSC_useJIT=false"}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> environment = c.started_with;
    // The array ends with a null pointer, like environ.
    environment.push_back(nullptr);
    EXPECT_EQ(window_program_environment(environment.data()), c.window) << testing::PrintToString(c.window);
  }
}

}  // namespace
}  // namespace qv
