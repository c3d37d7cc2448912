/*
 * Tests of the installer process helpers: summarizing stderr, formatting the log text, and running
 * a child under /bin/sh to check tail truncation, signal exit codes and start failures.
 */
#include <gtest/gtest.h>

#include "download/installer_run.h"

namespace qv {
namespace {

// Wraps a shell script as a child command with no working directory set.
ChildCommand shell(std::string script) {
  return {.program = "/bin/sh", .args = {"-c", std::move(script)}, .working_dir = {}};
}

TEST(InstallerOutput, LastThreeErrorLines) {
  // Up to the last three lines are joined with " | ", and a trailing newline ends a line rather
  // than adding one. CRLF loses its \r while a lone \r stays inside the line, empty lines count,
  // and invalid UTF-8 becomes U+FFFD.
  struct Case {
    std::string stderr_tail;
    std::string lines;
  } cases[] = {
      {"", ""},
      {"only\n", "only"},
      {"only", "only"},
      {"a\nb\nc\nd\n", "b | c | d"},
      {"a\r\nb\r\n\r\nd\r\n", "b |  | d"},
      {"a\n\n\n", "a |  | "},
      {"x\ny\rz\n", "x | y\rz"},
      {"bad \xff byte\n", "bad \xef\xbf\xbd byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_error_lines(c.stderr_tail), c.lines) << c.stderr_tail;
}

TEST(InstallerOutput, LogHoldsBothSections) {
  const InstallerOutput output{.exit_code = 1, .stdout_tail = "out\n", .stderr_tail = "err \xc3"};
  // The stdout tail keeps its own newline, so "out\n" is followed by "\n=== STDERR ===\n". The cut
  // UTF-8 byte is replaced.
  EXPECT_EQ(installer_log_text(output), "=== STDOUT ===\nout\n\n=== STDERR ===\nerr \xef\xbf\xbd");
}

TEST(InstallerProcess, MoreThanTheKeptBytesLeavesTheMarkerAndExactlyTheTail) {
  // 9 MiB of numbered lines on each stream.
  auto output = run_installer_process(shell("seq 1 1200000 | tee /dev/stderr; echo end >&2; exit 3"), "Forge");
  ASSERT_TRUE(output) << output.error().display();
  EXPECT_EQ(output->exit_code, 3);
  std::string full;
  for (int i = 1; i <= 1200000; ++i) full += std::to_string(i) + "\n";
  ASSERT_GT(full.size(), installer_output_keep);
  EXPECT_EQ(output->stdout_tail,
            std::string(installer_output_truncated) + full.substr(full.size() - installer_output_keep));
  // stderr also carries "end\n", so its expected tail is taken after appending it.
  full += "end\n";
  EXPECT_EQ(output->stderr_tail,
            std::string(installer_output_truncated) + full.substr(full.size() - installer_output_keep));
}

TEST(InstallerProcess, ShortOutputHasNoMarkerAndSignalsAreNegative) {
  // kill -15 $$ kills the shell itself, and the signal is reported as -15.
  auto output = run_installer_process(shell("echo hi; echo oops >&2; kill -15 $$"), "NeoForge");
  ASSERT_TRUE(output);
  EXPECT_EQ(output->exit_code, -15);
  EXPECT_EQ(output->stdout_tail, "hi\n");
  EXPECT_EQ(output->stderr_tail, "oops\n");
}

TEST(InstallerProcess, MissingJavaCannotStart) {
  // The loader label appears in the start error text.
  auto output = run_installer_process({.program = "/nonexistent/bin/java", .args = {}, .working_dir = {}}, "NeoForge");
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().display(),
            "Launch error: Failed to run NeoForge installer: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv
