/*
 * Tests how a long class path reaches the JVM. classpath_arguments passes it inline up to a
 * length, and beyond that writes either a quoted argument file or, for Java 8, a JAR whose
 * manifest Class-Path lists file URLs. The helpers run shell commands, compile one-line classes,
 * and read the manifest back with its folded lines rejoined. Checks that need javac, jar and java
 * skip when no JDK is present.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fmt/format.h>
#include <fstream>

#include "archive/zip_archive.h"
#include "launch/classpath_files.h"
#include "launch_fixture.h"

namespace qv {
namespace {

using testing::GameTree;
using testing::read_text;

// Standard output and error of a shell command, or nothing when it fails.
std::optional<std::string> run(const std::string& command) {
  // Stderr is merged so version banners printed there are captured. A non-zero exit turns the
  // whole run into no result.
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}

bool has_jdk() { return run("javac -version && jar --version").has_value(); }

// Single quotes keep spaces, double quotes, backslashes and # in the test paths intact for the
// shell.
std::string shell_quoted(const std::filesystem::path& path) { return fmt::format("'{}'", path.string()); }

// Compiles a class `name` whose main prints `expression`, into `folder`.
void compile_class(const std::filesystem::path& folder, std::string_view name, std::string_view expression) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / fmt::format("{}.java", name)) << fmt::format(
      "public class {} {{ public static void main(String[] a) {{ System.out.print({}); }} }}\n", name, expression);
  // --release 8 produces class files that a Java 8 runtime can load too.
  ASSERT_TRUE(run(fmt::format("javac -nowarn --release 8 -d {} {}", shell_quoted(folder),
                              shell_quoted(folder / fmt::format("{}.java", name)))));
}

// The manifest's main section with folded lines joined again.
std::string unfolded_manifest(const std::filesystem::path& jar) {
  // The JAR must hold exactly one stored entry (method 0, sizes equal): the manifest.
  auto zip = archive::ZipArchive::open_file(jar, {});
  EXPECT_TRUE(zip) << zip.error().display();
  if (!zip) return "";
  EXPECT_EQ(zip->entries().size(), 1u);
  const auto& entry = zip->entries().front();
  EXPECT_EQ(entry.name, "META-INF/MANIFEST.MF");
  EXPECT_EQ(entry.method, 0);
  EXPECT_EQ(entry.compressed_size, entry.uncompressed_size);
  auto text = zip->read_entry(0, 1 << 20);
  EXPECT_TRUE(text);
  std::string unfolded;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find("\r\n", start);
    const std::string line = text->substr(start, end - start);
    // Each line is at most 70 bytes before its CRLF, 72 with it.
    EXPECT_LE(line.size(), 70u) << line;
    // A continuation line starts with one space, which is dropped before appending to the previous
    // line.
    if (line.starts_with(' ')) {
      unfolded += line.substr(1);
    } else {
      if (start > 0) unfolded += '\n';
      unfolded += line;
    }
    // Skips the CRLF. The final blank line of a manifest becomes the trailing newline, so
    // "…b\r\n\r\n" unfolds to "…b\n".
    start = end + 2;
  }
  return unfolded;
}

struct ClasspathFilesTest : ::testing::Test {
  GameTree tree;
  HeldFolder launch = tree.launch_folder("launch");

  std::string classpath_jar() const { return launch.path + "/classpath.jar"; }
};

TEST_F(ClasspathFilesTest, ALongClassPathGoesIntoAFileChosenByTheJavaVersion) {
  // Exactly 8000 characters: "/" plus 7999 letters, which Java 17 still takes inline.
  const std::string at_limit = std::string("/").append(7999, 'a');
  auto inline_form = classpath_arguments(at_limit, 17, launch, Platform::linux());
  ASSERT_TRUE(inline_form);
  EXPECT_EQ(*inline_form, (std::vector<std::string>{"-cp", at_limit}));
  // The inline form writes nothing into the launch folder.
  EXPECT_TRUE(std::filesystem::is_empty(launch.path + "/natives") && !std::filesystem::exists(classpath_jar()));

  // At 8001 characters, Java 9 gets an argument file holding "-cp" and the quoted path on separate
  // lines.
  const std::string over = at_limit + "b";
  auto argument_file = classpath_arguments(over, 9, launch, Platform::linux());
  ASSERT_TRUE(argument_file);
  EXPECT_EQ(*argument_file, std::vector<std::string>{"@" + launch.path + "/classpath.args"});
  EXPECT_EQ(read_text(launch.path + "/classpath.args"), "-cp\n\"" + over + "\"\n");

  auto pathing_jar = classpath_arguments(over, 8, launch, Platform::linux());
  ASSERT_TRUE(pathing_jar) << pathing_jar.error().display();
  EXPECT_EQ(*pathing_jar, (std::vector<std::string>{"-cp", classpath_jar()}));
  EXPECT_EQ(unfolded_manifest(classpath_jar()),
            "Manifest-Version: 1.0\nClass-Path: file:///" + std::string(7999, 'a') + "b\n");

  // Neither file replaces one that is there.
  EXPECT_EQ(classpath_arguments(over, 21, launch, Platform::linux()).error().display(),
            "Launch error: Не удалось подготовить classpath для запуска Minecraft: File exists (os error 17)");
  EXPECT_EQ(classpath_arguments(over, 8, launch, Platform::linux()).error().display(),
            "IO error: File exists (os error 17)");
}

TEST_F(ClasspathFilesTest, TheArgumentFileQuotesEntriesSoTheJvmReadsThemBack) {
  // Inside double quotes, backslashes and double quotes are escaped, while spaces, # and single
  // quotes pass as they are.
  const std::string classpath = R"(/a\b/c.jar:/q"uote/ #x.jar:/sp ace/it's.jar)";
  ASSERT_TRUE(write_classpath_args(classpath, launch));
  EXPECT_EQ(read_text(launch.path + "/classpath.args"), "-cp\n\"/a\\\\b/c.jar:/q\\\"uote/ #x.jar:/sp ace/it's.jar\"\n");

  // No entry can end the line and start an option of its own.
  GameTree other;
  // A newline in the class path is refused, so no entry can start a line of its own.
  EXPECT_EQ(write_classpath_args("/a.jar\n-javaagent:/evil.jar", other.launch_folder("l")).error().display(),
            "Launch error: Не удалось подготовить classpath для запуска Minecraft: class path entry holds a control "
            "character");

  if (!has_jdk()) GTEST_SKIP() << "no JDK here";
  // The class lies in a folder whose name needs every escape; the JVM finds it and prints the class path.
  const auto classes = tree.folder(R"(we"ird\ #dir)");
  compile_class(classes, "PrintClassPath", "System.getProperty(\"java.class.path\")");
  GameTree launched;
  HeldFolder launch_folder = launched.launch_folder("l");
  const std::string classpath_with_class = classes.string() + ":" + classpath;
  ASSERT_TRUE(write_classpath_args(classpath_with_class, launch_folder));
  // The JVM must read the file and report a class path identical to the one written.
  EXPECT_EQ(run(fmt::format("java {} PrintClassPath", shell_quoted("@" + launch_folder.path + "/classpath.args"))),
            classpath_with_class);
}

TEST_F(ClasspathFilesTest, TheManifestListsEveryEntryAsAFileUrlInFoldedLines) {
  // "Class-Path: file:///" and ".jar" leave 46 bytes of the first line: exactly full, then one byte over.
  ASSERT_TRUE(write_classpath_jar(fmt::format("/{}.jar", std::string(46, 'n')), ':', launch));
  const std::string manifest = *archive::ZipArchive::open_file(classpath_jar(), {})->read_entry(0, 4096);
  EXPECT_EQ(manifest, "Manifest-Version: 1.0\r\nClass-Path: file:///" + std::string(46, 'n') + ".jar\r\n\r\n");

  GameTree other;
  HeldFolder other_launch = other.launch_folder("l");
  ASSERT_TRUE(write_classpath_jar(fmt::format("/{}.jar", std::string(47, 'n')), ':', other_launch));
  EXPECT_EQ(*archive::ZipArchive::open_file(other_launch.path + "/classpath.jar", {})->read_entry(0, 4096),
            "Manifest-Version: 1.0\r\nClass-Path: file:///" + std::string(47, 'n') + ".ja\r\n r\r\n\r\n");

  // Non-ASCII letters become their percent-encoded UTF-8 bytes and spaces become %20. "//./"
  // collapses to "/", "+" is kept, and the listed punctuation is escaped.
  const std::pair<std::string, std::string> urls[] = {
      {"/games/mc/libraries/a/b.jar", "file:///games/mc/libraries/a/b.jar"},
      {"/Игры/my mc//./lib/a+b.jar", "file:///%D0%98%D0%B3%D1%80%D1%8B/my%20mc/lib/a+b.jar"},
      {R"(/x/"#%<>?`{}\.jar)", "file:///x/%22%23%25%3C%3E%3F%60%7B%7D%5C.jar"},
  };
  for (const auto& [entry, url] : urls) EXPECT_EQ(library_path_to_manifest_url(entry), url);
  // Relative and empty paths are refused.
  for (const char* entry : {"lib/a.jar", ""}) {
    EXPECT_EQ(library_path_to_manifest_url(entry).error().display(),
              fmt::format("Launch error: Не удалось преобразовать путь библиотеки для Java 8: {}", entry));
  }
  GameTree third;
  // The empty entry between "::" counts as an empty path and fails the whole JAR.
  EXPECT_EQ(write_classpath_jar("/a.jar::/b.jar", ':', third.launch_folder("l")).error().display(),
            "Launch error: Не удалось преобразовать путь библиотеки для Java 8: ");
}

TEST_F(ClasspathFilesTest, JavaEightLoadsClassesThroughTheManifestJar) {
  if (!has_jdk()) GTEST_SKIP() << "no JDK here";
  // Enough entries for many folded lines; the class sits in the last, below a space and Cyrillic letters.
  const auto classes = tree.folder("build");
  compile_class(classes, "Hello", "\"hello\"");
  const auto folder = tree.folder("my libs/Папка");
  ASSERT_TRUE(
      run(fmt::format("jar cf {} -C {} Hello.class", shell_quoted(folder / "hello.jar"), shell_quoted(classes))));
  std::string classpath;
  // 200 entries that do not exist precede the real JAR, so the manifest spans many folded lines.
  for (int i = 0; i < 200; ++i) classpath += fmt::format("{}/missing/library-{}.jar:", tree.text(), i);
  classpath += (folder / "hello.jar").string();

  auto arguments = classpath_arguments(classpath, 8, launch, Platform::linux());
  ASSERT_TRUE(arguments) << arguments.error().display();
  EXPECT_EQ(*arguments, (std::vector<std::string>{"-cp", classpath_jar()}));
  // The pathing JAR lists only its manifest.
  EXPECT_EQ(run("jar tf " + shell_quoted(classpath_jar())), "META-INF/MANIFEST.MF\n");
  // Printing "hello" shows that the runtime resolved the folded, percent-encoded URL to the real
  // JAR.
  EXPECT_EQ(run(fmt::format("java -cp {} Hello", shell_quoted(classpath_jar()))), "hello");
}

}  // namespace
}  // namespace qv
