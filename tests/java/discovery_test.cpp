/*
 * Tests how Java installations are found and checked. It covers the candidate list built from
 * JAVA_HOME and PATH per platform, and the probe that runs a candidate and reads its major version
 * within a time limit. It also covers discovery over vendor folders and the environment with
 * duplicate files dropped, choice among found runtimes and portable runtimes for a version range,
 * and the javaw sibling. write_fake_java writes executables with a given version line and exit
 * code, optionally hanging or logging their start, so tests can see which files were run and how
 * often.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <map>

#include "fake_java.h"
#include "java/discovery.h"
#include "java/selection.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing_support::openjdk_line;
using testing_support::TempDir;
using testing_support::write_fake_java;

// Replaces getenv with a lookup in the given map, so names absent from it read as unset and the
// process environment is never consulted.
JavaSearch search_with_env(JavaSearch search, std::map<std::string, std::string> env) {
  search.getenv = [env = std::move(env)](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return search;
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(JavaCandidates, WindowsOrderAndSkippedPathPieces) {
  JavaSearch search = search_with_env(JavaSearch::for_platform(Platform::windows()),
                                      {{"JAVA_HOME", "C:\\jdk-17"},
                                       {"JDK_HOME", "jdk"},
                                       {"PATH", "C:\\Java\\bin;;bin;.\\tools;\\\\server\\share;D:/x\xff"}});
  // JAVA_HOME gives its bin\java.exe, the relative JDK_HOME "jdk" adds nothing, and the 0xFF byte
  // makes the whole PATH unusable, so none of its pieces is listed.
  EXPECT_EQ(java_candidates(search), (std::vector<std::string>{
                                         "C:\\jdk-17\\bin\\java.exe",
                                         // The whole PATH is not text: skipped.
                                     }));
  search = search_with_env(JavaSearch::for_platform(Platform::windows()),
                           {{"PATH", "C:\\Java\\bin;;bin;.\\tools;\\\\server\\share;D:/x"}});
  // Each absolute piece, with a drive, UNC or a drive using '/', gives piece\bin\java.exe then
  // piece\java.exe; empty and relative pieces are skipped.
  EXPECT_EQ(java_candidates(search), (std::vector<std::string>{
                                         "C:\\Java\\bin\\bin\\java.exe",
                                         "C:\\Java\\bin\\java.exe",
                                         "\\\\server\\share\\bin\\java.exe",
                                         "\\\\server\\share\\java.exe",
                                         "D:/x\\bin\\java.exe",
                                         "D:/x\\java.exe",
                                     }));
}

TEST(JavaCandidates, LinuxSkipsEmptyAndRelativePathPieces) {
  const JavaSearch search = search_with_env(JavaSearch::for_platform(Platform::linux()),
                                            {{"JAVA_HOME", "relative/jdk"}, {"PATH", ":/opt/a/bin::.:bin:C:\\x:/b"}});
  auto candidates = java_candidates(search);
  // Entries under /usr/ and /opt/j are dropped so only the PATH results are compared; the relative
  // JAVA_HOME and the empty, ".", relative and "C:\x" pieces give nothing.
  std::erase_if(candidates, [](const std::string& c) { return c.starts_with("/usr/") || c.starts_with("/opt/j"); });
  EXPECT_EQ(candidates, (std::vector<std::string>{"/opt/a/bin/bin/java", "/opt/a/bin/java", "/b/bin/java", "/b/java"}));
}

// A Linux layout: vendor folder with a link alias, JAVA_HOME, PATH pieces that
// repeat a Java, a Java that fails, one that hangs and one without a version.
TEST(JavaDiscovery, LinuxLayoutProbesEachJavaOnceInOrder) {
  TempDir temp;
  const auto root = temp.path();
  const auto log = root / "starts.log";
  const auto jvm = root / "jvm";
  write_fake_java(jvm / "jdk-21" / "bin" / "java", openjdk_line("21.0.2"), 0, log);
  write_fake_java(jvm / "jdk-8" / "bin" / "java", "java version \"1.8.0_392\"", 0, log);
  write_fake_java(jvm / "broken" / "bin" / "java", openjdk_line("11.0.1"), 1, log);
  write_fake_java(jvm / "hung" / "bin" / "java", openjdk_line("19"), 0, log, true);
  std::filesystem::create_directory_symlink(jvm / "jdk-21", jvm / "default-java");
  std::filesystem::create_directories(jvm / "not-a-java");
  write_fake_java(root / "home17" / "bin" / "java", openjdk_line("17.0.9"), 0, log);
  write_fake_java(root / "tools" / "java", "no version at all", 0, log);
  std::filesystem::create_directories(root / "dir-java" / "java");

  JavaSearch search = JavaSearch::for_platform(Platform::linux());
  search.vendor_folders = {jvm, root / "missing"};
  // The 500 ms limit ends the probe of the hung Java, keeping the test quick.
  search.probe_timeout = 500ms;
  // PATH repeats jdk-21/bin and home17 and adds empty and relative pieces, a Java without a
  // version line, and a folder that is itself named java.
  const std::string path = fmt::format(":{}:relative::{}:{}:{}/home17", (jvm / "jdk-21" / "bin").string(),
                                       (root / "tools").string(), (root / "dir-java").string(), root.string());
  search = search_with_env(search, {{"JAVA_HOME", (root / "home17").string()}, {"PATH", path}});

  // Each file is run at most once, in vendor, then JAVA_HOME, then PATH order. jdk-21 is not run
  // again after its alias, the PATH copies of jdk-21 and home17 are skipped, and the folder named
  // java is never run.
  const auto found = discover_java_installations(search);
  // "1.8.0_392" counts as major 8; the failing, hung and versionless Javas are run but not listed,
  // and the missing vendor folder is skipped.
  EXPECT_EQ(found, (std::vector<JavaInstallation>{
                       {(jvm / "default-java" / "bin" / "java").string(), 21},
                       {(jvm / "jdk-8" / "bin" / "java").string(), 8},
                       {(root / "home17" / "bin" / "java").string(), 17},
                   }));
  // Sorted listing: broken, default-java (alias of jdk-21), hung, jdk-21 (same file), jdk-8.
  EXPECT_EQ(lines_of(log), (std::vector<std::string>{
                               (jvm / "broken" / "bin" / "java").string(),
                               (jvm / "default-java" / "bin" / "java").string(),
                               (jvm / "hung" / "bin" / "java").string(),
                               (jvm / "jdk-8" / "bin" / "java").string(),
                               (root / "home17" / "bin" / "java").string(),
                               (root / "tools" / "java").string(),
                           }));
}

// The found form is the first met: the alias, since it sorts before jdk-21.
TEST(JavaDiscovery, DuplicateIsListedUnderTheFormMetFirst) {
  TempDir temp;
  write_fake_java(temp.path() / "jvm" / "b-jdk" / "bin" / "java", openjdk_line("21"));
  std::filesystem::create_directory_symlink(temp.path() / "jvm" / "b-jdk", temp.path() / "jvm" / "a-alias");
  JavaSearch search = search_with_env(JavaSearch::for_platform(Platform::linux()),
                                      {{"PATH", (temp.path() / "jvm" / "b-jdk" / "bin").string()}});
  search.vendor_folders = {temp.path() / "jvm"};
  // The PATH entry is the same file as b-jdk's java, so it adds no second entry.
  EXPECT_EQ(discover_java_installations(search),
            (std::vector<JavaInstallation>{{(temp.path() / "jvm" / "a-alias" / "bin" / "java").string(), 21}}));
}

// A Windows layout of the same kind: vendor folders, "java.exe", ";" between PATH pieces.
TEST(JavaDiscovery, WindowsLayout) {
  TempDir temp;
  const auto program_files = temp.path() / "Program Files";
  write_fake_java(program_files / "Java" / "jdk-17" / "bin" / "java.exe", openjdk_line("17.0.9"));
  write_fake_java(program_files / "Eclipse Adoptium" / "jdk-21.0.2.13-hotspot" / "bin" / "java.exe",
                  openjdk_line("21.0.2"));
  // This one is named java without .exe, so on the Windows layout it is not found.
  write_fake_java(program_files / "Zulu" / "zulu-8" / "bin" / "java", "java version \"1.8.0_392\"");
  write_fake_java(temp.path() / "Java22" / "bin" / "java.exe", openjdk_line("22"));

  JavaSearch search = JavaSearch::for_platform(Platform::windows());
  search.dir_separator = '/';  // the layout lives on this machine's file system
  // Each default vendor folder has its backslashes turned to '/' and its first three characters,
  // taken as "C:/", dropped, then is placed under the temporary folder.
  for (auto& folder : search.vendor_folders) {
    std::string text = folder.string();
    std::ranges::replace(text, '\\', '/');
    folder = temp.path() / text.substr(std::string("C:/").size());
  }
  // The empty piece and the relative "x" are skipped, leaving only Java22.
  search = search_with_env(search, {{"PATH", (temp.path() / "Java22" / "bin").string() + ";;x"}});

  const auto found = discover_java_installations(search);
  EXPECT_EQ(found, (std::vector<JavaInstallation>{
                       {(program_files / "Java" / "jdk-17" / "bin" / "java.exe").string(), 17},
                       {(program_files / "Eclipse Adoptium" / "jdk-21.0.2.13-hotspot" / "bin" / "java.exe").string(),
                        21},
                       {(temp.path() / "Java22" / "bin" / "java.exe").string(), 22},
                   }));
  // With no wanted major, the 21 is chosen over both 17 and 22; asking for 17 returns the 17.
  EXPECT_EQ(choose_installed_java(found, std::nullopt).value(), found[1].path);
  EXPECT_EQ(choose_installed_java(found, 17).value(), found[0].path);
}

TEST(JavaDiscovery, ThisMachinesJava17IsFoundAndProbed) {
  // Relies on this machine having a Java 17; probing its path again must give the same entry.
  const auto found = discover_java_installations(JavaSearch::for_platform(Platform::host()));
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(std::ranges::any_of(found, [](const JavaInstallation& java) { return java.major == 17; }));
  const auto java = std::ranges::find_if(found, [](const JavaInstallation& j) { return j.major == 17; });
  EXPECT_EQ(probe_java_version(java->path), *java);
}

TEST(JavaProbe, RefusesWhatIsNotAWorkingJava) {
  TempDir temp;
  write_fake_java(temp.path() / "hung" / "java", openjdk_line("21"), 0, {}, true);
  write_fake_java(temp.path() / "failing" / "java", openjdk_line("21"), 1);
  const auto start = std::chrono::steady_clock::now();
  // The hung Java is given up after its 300 ms limit, well within 5 s; a non-zero exit, a folder
  // and a missing path also give nullopt.
  EXPECT_EQ(probe_java_version((temp.path() / "hung" / "java").string(), 300ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(probe_java_version((temp.path() / "failing" / "java").string()), std::nullopt);
  EXPECT_EQ(probe_java_version(temp.path().string()), std::nullopt);
  EXPECT_EQ(probe_java_version((temp.path() / "missing").string()), std::nullopt);
}

TEST(ListJavaInstallations, PortableRuntimesComeFirstAndLinksAreIgnored) {
  TempDir temp;
  const auto game = temp.path() / "game";
  const auto base = game / ".quorvane" / "java";
  write_fake_java(base / "java-16" / "bin" / "java", openjdk_line("16.0.2"));
  write_fake_java(base / "java-17" / "bin" / "java", openjdk_line("17.0.1"));
  write_fake_java(temp.path() / "elsewhere" / "bin" / "java", openjdk_line("17.0.5"));
  std::filesystem::create_directory_symlink(temp.path() / "elsewhere", base / "java-0-link");
  write_fake_java(temp.path() / "sys" / "jdk" / "bin" / "java", openjdk_line("17.0.9"));

  JavaSearch search = search_with_env(JavaSearch::for_platform(Platform::linux()), {});
  search.vendor_folders = {temp.path() / "sys"};
  // Portable runtimes under .quorvane/java come before the system's, and the two numbers bound the
  // wanted major. For 8–17 or 8–18 java-17 is chosen over java-16; for 8–16 java-16 is chosen. The
  // linked java-0-link is ignored although its target is a 17, and nothing fits 18–21.
  EXPECT_EQ(list_java_installations(game, 8, 17, search), (base / "java-17" / "bin" / "java").string());
  EXPECT_EQ(list_java_installations(game, 8, 18, search), (base / "java-17" / "bin" / "java").string());
  EXPECT_EQ(list_java_installations(game, 8, 16, search), (base / "java-16" / "bin" / "java").string());
  EXPECT_EQ(list_java_installations(game, 18, 21, search), std::nullopt);
  std::filesystem::remove_all(base / "java-17");
  // With java-17 gone, no portable runtime fits 17–17, so the vendor folder's Java is returned.
  EXPECT_EQ(list_java_installations(game, 17, 17, search), (temp.path() / "sys" / "jdk" / "bin" / "java").string());
}

TEST(JavawPath, SiblingOnlyForAJavaExeWithAJavawFile) {
  TempDir temp;
  const auto bin = temp.path() / "bin";
  std::filesystem::create_directories(bin / "other");
  std::ofstream(bin / "javaw.exe") << "";
  std::filesystem::create_directories(bin / "other" / "javaw.exe");
  // A name ending in java.exe, matched without case as JAVA.EXE shows, becomes its javaw.exe
  // sibling only when that sibling is a regular file; a folder named javaw.exe, a plain "java" and
  // a bare name come back unchanged.
  EXPECT_EQ(javaw_path((bin / "JAVA.EXE").string()), (bin / "javaw.exe").string());
  EXPECT_EQ(javaw_path((bin / "other" / "java.exe").string()), (bin / "other" / "java.exe").string());
  EXPECT_EQ(javaw_path((bin / "java").string()), (bin / "java").string());
  EXPECT_EQ(javaw_path("java"), "java");
}

}  // namespace
}  // namespace qv
