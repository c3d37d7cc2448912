/*
 * Runs the find_java command end to end through the qv-invoke binary, with JAVA_HOME and JDK_HOME
 * unset and a PATH chosen by each test, and reads the one JSON line it prints. One test puts a
 * fake Java 21 script first on PATH and checks that whatever path comes back probes as major 21.
 * The other runs only where the machine's own discovery finds no Java 21 or 22, and checks the
 * error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/json.h"
#include "fake_java.h"
#include "qv_invoke_run.h"
#include "java/discovery.h"

namespace qv {
namespace {

using testing_support::TempDir;

// find_java through qv-invoke with the given PATH and no JAVA_HOME/JDK_HOME.
Json invoke_find_java(const std::string& path) {
  const test::InvokeRun run =
      test::run_qv_invoke(QV_INVOKE_PATH, {"find_java"}, "env -u JAVA_HOME -u JDK_HOME PATH=" + test::shell_quote(path));
  // Exactly one JSON line is expected; when none came, an empty Json is returned so the caller's
  // assertions fail instead of reading from an empty vector.
  EXPECT_EQ(run.lines.size(), 1u);
  return run.lines.empty() ? Json() : run.lines.front();
}

TEST(FindJavaCommand, AnswersAJava21FoundOnPath) {
  TempDir temp;
  testing_support::write_fake_java(temp.path() / "jdk" / "bin" / "java", testing_support::openjdk_line("21.0.2"));
  const Json answer = invoke_find_java((temp.path() / "jdk").string() + ":/usr/bin:/bin");
  ASSERT_EQ(answer["command"], "find_java");
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  // A real Java 21 of the machine may come first; whichever it is, it is a 21.
  const auto chosen = probe_java_version(answer["value"].get<std::string>());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->major, 21u);
}

TEST(FindJavaCommand, NamesTheJavasFoundWhenNoneFits) {
  // The host's own discovery decides whether this test can run at all, so it is skipped wherever a
  // Java 21 or 22 exists.
  const auto found = discover_java_installations(JavaSearch::for_platform(Platform::host()));
  const bool has_21_or_22 = std::ranges::any_of(found, [](const JavaInstallation& j) { return j.major == 21 || j.major == 22; });
  if (has_21_or_22) GTEST_SKIP() << "this machine has a Java 21 or 22";
  const Json answer = invoke_find_java("/usr/bin:/bin");
  ASSERT_FALSE(answer["ok"].get<bool>());
  const std::string error = answer["error"];
  EXPECT_TRUE(error.starts_with("Java not found: ")) << error;
  // The text naming the needed Java 21 is only checked when discovery found at least one Java.
  if (!found.empty()) {
    EXPECT_NE(error.find("Для этой версии Minecraft нужна Java 21."), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace qv
