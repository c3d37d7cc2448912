/*
 * Tests collect_classpath, which turns a profile's libraries into one class path for a platform.
 * Each library its rules allow resolves to a file under libraries that must exist as a regular
 * file, and the client JAR always comes last. classpath_of writes the game directory as "G", or
 * returns the error text on failure. The cases cover order, duplicates, module-path exclusions,
 * unsafe paths and size limits.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launch/classpath.h"
#include "launch_fixture.h"

namespace qv {
namespace {

using testing::GameTree;

const Platform& linux_platform = Platform::linux();

// A library named by its artifact path.
Json artifact(std::string_view path) { return {{"downloads", {{"artifact", {{"path", path}}}}}}; }

// The JVM argument list is added only when one is given.
Json with_libraries(Json libraries, Json jvm = nullptr) {
  Json profile = {{"libraries", std::move(libraries)}};
  if (!jvm.is_null()) profile["arguments"] = {{"jvm", std::move(jvm)}};
  return profile;
}

// The class path with the game directory written as "G".
std::string classpath_of(const GameTree& tree, const Json& profile, const Platform& platform = linux_platform) {
  auto classpath = collect_classpath(profile, tree.game_dir(), "1.0", platform);
  if (!classpath) return classpath.error().display();
  std::string text = *classpath;
  // Resumes one byte past each replacement, since "G" is a single character.
  for (auto at = text.find(tree.text()); at != std::string::npos; at = text.find(tree.text(), at + 1)) {
    text.replace(at, tree.text().size(), 1, 'G');
  }
  return text;
}

struct ClasspathTest : ::testing::Test {
  // Every test starts with the client JAR present.
  ClasspathTest() { tree.write("versions/1.0/1.0.jar"); }
  GameTree tree;
};

TEST_F(ClasspathTest, ListsApplicableLibrariesInOrderThenTheClientJar) {
  tree.write("libraries/a/b/1/b-1.jar");
  tree.write("libraries/org/x/y/2.0/y-2.0.jar");
  tree.write("libraries/c/d/1/d-1-natives-linux.jar");
  // A coordinate maps to group folders, artifact, version and file ("org.x:y:2.0" gives
  // org/x/y/2.0/y-2.0.jar). A fourth part becomes a classifier suffix.
  const Json profile = with_libraries({
      artifact("a/b/1/b-1.jar"),
      {{"name", "org.x:y:2.0"}},
      // Refused by its rules: never looked up, though missing.
      {{"name", "m:n:1"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}},
      {{"name", "c:d:1:natives-linux"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "linux"}}}}}}},
      // Names no file: skipped without a word.
      {{"url", "https://example.invalid/"}},
      {{"name", "not-a-coordinate"}},
      // Natives only: the install fetches no JAR of its coordinate.
      {{"name", "p:q:1"},
       {"downloads", {{"classifiers", {{"natives-linux", {{"path", "p/q/1/q-1-natives-linux.jar"}}}}}}}},
  });
  EXPECT_EQ(classpath_of(tree, profile),
            "G/libraries/a/b/1/b-1.jar:G/libraries/org/x/y/2.0/y-2.0.jar:G/libraries/c/d/1/d-1-natives-linux.jar:"
            "G/versions/1.0/1.0.jar");
  // The same profile for Windows: its own separator, the Linux-only library left out.
  EXPECT_EQ(classpath_of(tree, profile, Platform::windows()),
            "G/libraries/a/b/1/b-1.jar;G/libraries/org/x/y/2.0/y-2.0.jar;G/versions/1.0/1.0.jar");
  EXPECT_EQ(classpath_of(tree, Json::object()), "G/versions/1.0/1.0.jar");
  // A missing or non-array libraries field leaves only the client JAR.
  EXPECT_EQ(classpath_of(tree, Json{{"libraries", "none"}}), "G/versions/1.0/1.0.jar");
}

TEST_F(ClasspathTest, KeepsOneEntryPerLibraryAtItsFirstPlaceWithItsLastPath) {
  for (const char* file :
       {"libraries/g/lib/1.0/lib-1.0.jar", "libraries/g/lib/2.0/lib-2.0.jar", "libraries/g/other/1/other-1.jar",
        "libraries/g/lib/2.0/lib-2.0-natives-linux.jar", "libraries/solo-3.jar"}) {
    tree.write(file);
  }
  // The two g/lib versions share one entry: it stays in first position but takes 2.0's path. The
  // natives JAR of 2.0 stays separate, so the classifier is part of the key.
  EXPECT_EQ(classpath_of(tree, with_libraries({artifact("g/lib/1.0/lib-1.0.jar"), artifact("g/other/1/other-1.jar"),
                                               artifact("g/lib/2.0/lib-2.0-natives-linux.jar"),
                                               artifact("g/lib/2.0/lib-2.0.jar"), artifact("solo-3.jar")})),
            "G/libraries/g/lib/2.0/lib-2.0.jar:G/libraries/g/other/1/other-1.jar:"
            "G/libraries/g/lib/2.0/lib-2.0-natives-linux.jar:G/libraries/solo-3.jar:G/versions/1.0/1.0.jar");
  // Both versions must be there: every library is checked before the duplicate test.
  EXPECT_EQ(classpath_of(tree, with_libraries({artifact("g/lib/0.9/lib-0.9.jar"), artifact("g/lib/2.0/lib-2.0.jar")})),
            "Launch error: Не хватает библиотеки g/lib/0.9/lib-0.9.jar. Переустановите выбранную версию Minecraft.");
}

TEST_F(ClasspathTest, LeavesOutLibrariesThatTheProfilePutsOnTheModulePath) {
  for (const char* file : {"libraries/mods/boot/1/boot.jar", "libraries/plain-2.jar", "libraries/x/keep/1/keep-1.jar",
                           "libraries/solo/last.jar"}) {
    tree.write(file);
  }
  const Json libraries = {artifact("mods/boot/1/boot.jar"), artifact("plain-2.jar"), artifact("x/keep/1/keep-1.jar"),
                          artifact("solo/last.jar")};
  // A module name drops the version: "boot-1.jar" names "boot", matching the file stem "boot"; "plain-2.jar"
  // names "plain", the key of a file directly below the libraries folder. "keep" matches neither the key
  // "x.keep:keep" nor the stem "keep-1".
  EXPECT_EQ(classpath_of(tree, with_libraries(
                                   libraries,
                                   {"-p", "${library_directory}/a/boot-1.jar:/x/plain-2.jar:/y/keep-1.jar:/z/q.txt"})),
            "G/libraries/x/keep/1/keep-1.jar:G/libraries/solo/last.jar:G/versions/1.0/1.0.jar");
  EXPECT_EQ(classpath_of(tree, with_libraries(libraries, {"--module-path=/x/plain-2.jar"})),
            "G/libraries/mods/boot/1/boot.jar:G/libraries/x/keep/1/keep-1.jar:G/libraries/solo/last.jar:"
            "G/versions/1.0/1.0.jar");
  // A placeholder separator joins the entries into one: only its last file counts.
  EXPECT_EQ(classpath_of(tree, with_libraries(libraries, {"-p", "/x/plain-2.jar${classpath_separator}/y/last-1.jar"})),
            "G/libraries/mods/boot/1/boot.jar:G/libraries/plain-2.jar:G/libraries/x/keep/1/keep-1.jar:"
            "G/versions/1.0/1.0.jar");
  // A refused rule object and a trailing "-p" leave everything in.
  const Json refused = {{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                        {"value", {"-p", "/x/plain-2.jar"}}};
  EXPECT_EQ(classpath_of(tree, with_libraries(libraries, {refused, "-p"})),
            "G/libraries/mods/boot/1/boot.jar:G/libraries/plain-2.jar:G/libraries/x/keep/1/keep-1.jar:"
            "G/libraries/solo/last.jar:G/versions/1.0/1.0.jar");
  // A library left out must still be there.
  EXPECT_EQ(classpath_of(tree, with_libraries({artifact("gone-1.jar")}, {"-p", "/x/gone-1.jar"})),
            "Launch error: Не хватает библиотеки gone-1.jar. Переустановите выбранную версию Minecraft.");
}

TEST_F(ClasspathTest, RefusesUnsafeMissingAndIrregularFiles) {
  tree.folder("libraries/dir.jar");
  tree.write("outside.jar");
  std::filesystem::create_symlink(tree.root() / "outside.jar", tree.root() / "libraries/link.jar");
  const std::pair<Json, std::string> cases[] = {
      {artifact("../outside.jar"), "Launch error: Version metadata contains an unsafe library path"},
      {artifact("/etc/passwd"), "Launch error: Version metadata contains an unsafe library path"},
      {{{"name", "a:..:1"}}, "Launch error: Version metadata contains an unsafe library path"},
      {{{"name", "..:a:1"}}, "Launch error: Version metadata contains an unsafe library path"},
      {artifact("missing.jar"),
       "Launch error: Не хватает библиотеки missing.jar. Переустановите выбранную версию Minecraft."},
      {artifact("dir.jar"), "Launch error: Library path is not a regular file: dir.jar"},
      {artifact("link.jar"), "Launch error: Library path is not a regular file: link.jar"},
  };
  for (const auto& [library, error] : cases) EXPECT_EQ(classpath_of(tree, with_libraries({library})), error) << library;

  std::filesystem::remove(tree.root() / "versions/1.0/1.0.jar");
  EXPECT_EQ(classpath_of(tree, Json::object()),
            "Launch error: Minecraft client JAR is unavailable: No such file or directory (os error 2)");
  tree.folder("versions/1.0/1.0.jar");
  EXPECT_EQ(classpath_of(tree, Json::object()), "Launch error: Minecraft client JAR is not a regular file");
}

TEST_F(ClasspathTest, BoundsTheProfileAndTheResult) {
  const Json refused = {{"rules", Json::array()}};
  // An empty rules array allows nothing, so these libraries are refused yet still counted. 10000
  // are accepted and 10001 refused; JVM arguments stop at 2048.
  EXPECT_EQ(classpath_of(tree, with_libraries(Json(std::vector<Json>(10000, refused)))), "G/versions/1.0/1.0.jar");
  EXPECT_EQ(classpath_of(tree, with_libraries(Json(std::vector<Json>(10001, refused)))),
            "Launch error: Version metadata contains too many libraries");
  EXPECT_EQ(classpath_of(tree, with_libraries(Json::array(), Json(std::vector<Json>(2048, "-Da=b")))),
            "G/versions/1.0/1.0.jar");
  EXPECT_EQ(classpath_of(tree, with_libraries(Json::array(), Json(std::vector<Json>(2049, "-Da=b")))),
            "Launch error: Version metadata contains too many JVM arguments");

  // Libraries in one deep folder whose entries add up to exactly 2 MiB with the client JAR.
  std::string folder;
  while (folder.size() < 3500) folder += std::string(200, 'f') + "/";
  // Each entry costs the root, "/libraries/", the 3618-byte folder (18 parts of 200 "f" plus a
  // slash) and one separator, before its name.
  const std::size_t entry_without_name =
      tree.text().size() + std::string_view("/libraries/").size() + folder.size() + 1;
  const std::size_t needed = 2097152 - fmt::format("{}/versions/1.0/1.0.jar", tree.text()).size();
  // Rounds the count up so that no file name needs more than 255 bytes.
  const std::size_t count = (needed + entry_without_name + 254) / (entry_without_name + 255);
  const std::size_t name_bytes = needed - count * entry_without_name;
  Json libraries = Json::array();
  std::string last;
  for (std::size_t i = 0; i < count; ++i) {
    // The first name_bytes % count names take one extra byte, so the names add up exactly.
    const std::size_t size = name_bytes / count + (i < name_bytes % count ? 1 : 0);
    // "l" plus a five-digit index keeps the names distinct before padding with "a".
    last = fmt::format("l{:05}", i);
    last.resize(size, 'a');
    tree.write("libraries/" + folder + last);
    libraries.push_back(artifact(folder + last));
  }
  auto exact = collect_classpath(with_libraries(libraries), tree.game_dir(), "1.0", linux_platform);
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->size(), 2097152u);

  // One more byte in the last name passes 2 MiB.
  tree.write("libraries/" + folder + last + "y");
  libraries.back() = artifact(folder + last + "y");
  EXPECT_EQ(classpath_of(tree, with_libraries(libraries)), "Launch error: Minecraft classpath is too large");
}

}  // namespace
}  // namespace qv
