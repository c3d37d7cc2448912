#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <sstream>

#include "platform/child_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

ChildCommand shell(std::string script, std::optional<std::string> working_dir = {}) {
  return {.program = "/bin/sh", .args = {"-c", std::move(script)}, .working_dir = std::move(working_dir)};
}

TEST(ChildProcess, CapturesBothStreamsAndExitCode) {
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
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1u << (SIGPIPE - 1)), 0u) << ignored;
  EXPECT_EQ(fds, "0 1 2 ");
  EXPECT_EQ(std::stoi(sid), std::stoi(pid));
  EXPECT_EQ(cwd, "/tmp");
}

TEST(ChildProcess, HungChildAndItsGrandchildrenAreKilledAtTheTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  auto run = run_captured(shell("echo started; sleep 30 & sleep 30"), 300ms, 1024);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->stdout_text, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ChildProcess, OutputBeyondTheCapIsDroppedWithoutBlockingTheChild) {
  auto run = run_captured(shell("head -c 1000000 /dev/zero; echo done >&2"), 10s, 100);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->stdout_text.size(), 100u);
  EXPECT_EQ(run->stderr_text, "done\n");
  EXPECT_EQ(run->exit_code, 0);
}

TEST(ChildProcess, DeathBySignalIsNegative) {
  auto run = run_captured(shell("kill -9 $$"), 10s, 100);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, -9);
}

TEST(ChildProcess, MissingProgramIsAnError) {
  auto run = run_captured(ChildCommand{.program = "/nonexistent/java", .args = {}, .working_dir = {}}, 10s, 100);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, ErrorKind::Io);
}

TEST(ChildProcess, PipedStdinReachesTheChild) {
  auto child = spawn_child({.program = "/bin/cat", .args = {}, .working_dir = {}, .pipe_stdin = true});
  ASSERT_TRUE(child);
  ASSERT_EQ(::write(child->stdin_pipe.get(), "hello", 5), 5);
  child->stdin_pipe.reset();
  char buffer[16] = {};
  EXPECT_EQ(::read(child->stdout_pipe.get(), buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(wait_child(child->pid).value(), 0);
}

}  // namespace
}  // namespace qv
