/*
 * Tests extract_natives. It reads the native archives that a profile's libraries name under
 * libraries/ and writes chosen entries into a held natives folder below .quorvane/runtime/launch.
 * NativesTest builds each archive with build_zip and runs extract(). A test then compares the
 * error text, with the game directory shown as "G", and the list of plain files outside
 * libraries/. The tests cover which libraries and entries are taken, entry paths that are skipped
 * or refused, links and folders in the way, the caps on entry count and size, and archive errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <fstream>

#include "launch/natives.h"
#include "launch_fixture.h"
#include "zip_builder.h"

namespace qv {
namespace {

using testing::GameTree;
using testing::RawZipEntry;
using testing::zip_entry;

// Archive path below libraries/, filed under the natives-linux classifier.
constexpr std::string_view kArchive = "n/x/1/x-1-natives-linux.jar";

// With no natives key the Linux platform still takes the natives-linux classifier, as the first
// test shows.
Json native_library(std::string_view path = kArchive) {
  return {{"name", "n:x:1"}, {"downloads", {{"classifiers", {{"natives-linux", {{"path", path}}}}}}}};
}

Json profile_of(Json library) { return {{"libraries", {std::move(library)}}}; }

struct NativesTest : ::testing::Test {
  GameTree tree;
  // The launch folder is held first, then the natives folder below it, where every extraction
  // writes.
  HeldFolder launch = tree.launch_folder("launch");
  HeldFolder natives = tree.held(".quorvane/runtime/launch/natives");

  void archive(std::string_view path, const std::vector<RawZipEntry>& entries) {
    tree.write("libraries/" + std::string(path), testing::build_zip(entries));
  }

  // "ok" or the error, the game directory written as "G".
  std::string extract(const Json& profile, const Platform& platform = Platform::linux()) {
    auto done = extract_natives(profile, tree.game_dir(), natives, platform);
    std::string text = done ? "ok" : done.error().display();
    // Only the first occurrence is replaced, by a single G: with the game directory at /tmp/g,
    // "/tmp/g/.quorvane/x" becomes "G/.quorvane/x".
    if (auto at = text.find(tree.text()); at != std::string::npos) text.replace(at, tree.text().size(), 1, 'G');
    return text;
  }

  // Every file below the game directory but the native archives, as "path=content".
  std::vector<std::string> files() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
      const auto relative = std::filesystem::relative(entry.path(), tree.root()).string();
      // Links, folders and everything under libraries/ are left out, so the list shows extracted
      // files and any other plain file.
      if (entry.is_symlink() || !entry.is_regular_file() || relative.starts_with("libraries/")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // Content is read whole, so an empty or partial file shows as such.
      found.push_back(relative + "=" + std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::ranges::sort(found);
    return found;
  }

  std::string in_natives(std::string_view relative) const {
    return ".quorvane/runtime/launch/natives/" + std::string(relative);
  }
};

TEST_F(NativesTest, WritesOnlyNativeLibrariesAndKeepsTheirFolders) {
  // Kept: entries ending in lowercase .dll, .so or .dylib, in any folder. Dropped: META-INF in
  // either case, the uppercase X.DLL, readme.txt and the dir.so/ folder entry.
  archive(kArchive,
          {zip_entry("lwjgl.dll", "a"), zip_entry("META-INF/MANIFEST.MF", "m"), zip_entry("META-INF/x.so", "m"),
           zip_entry("Meta-Inf/y.dll", "m"), zip_entry("X.DLL", "m"), zip_entry("readme.txt", "m"),
           zip_entry("dir.so/", ""), zip_entry("libz.so", "b"), zip_entry("mac/libm.dylib", "c"),
           zip_entry("windows/x64/org/lwjgl/lwjgl.dll", "d"), zip_entry("sub\\back.so", "e")});
  EXPECT_EQ(extract(profile_of(native_library())), "ok");
  // The backslash in sub\back.so is read as a folder separator.
  EXPECT_EQ(files(), (std::vector<std::string>{in_natives("libz.so=b"), in_natives("lwjgl.dll=a"),
                                               in_natives("mac/libm.dylib=c"), in_natives("sub/back.so=e"),
                                               in_natives("windows/x64/org/lwjgl/lwjgl.dll=d")}));
}

TEST_F(NativesTest, TakesTheArchiveThatThePlatformsKeyNames) {
  // natives maps an OS name to a classifier; on Windows ${arch} becomes 64, so the plain
  // natives-windows archive is never taken.
  const Json library = {{"name", "org.lwjgl:lwjgl-platform:2"},
                        {"natives", {{"linux", "natives-linux"}, {"windows", "natives-windows-${arch}"}}},
                        {"downloads",
                         {{"classifiers",
                           {{"natives-linux", {{"path", "p/linux.jar"}}},
                            {"natives-windows-64", {{"path", "p/windows-64.jar"}}},
                            {"natives-windows", {{"path", "p/windows.jar"}}}}}}}};
  for (const char* name : {"linux", "windows-64", "windows"}) {
    archive(fmt::format("p/{}.jar", name), {zip_entry(fmt::format("{}.so", name), name)});
  }
  EXPECT_EQ(extract(profile_of(library)), "ok");
  // Both runs write into the same natives folder, so the list holds each platform's one file.
  EXPECT_EQ(extract(profile_of(library), Platform::windows()), "ok");
  EXPECT_EQ(files(), (std::vector<std::string>{in_natives("linux.so=linux"), in_natives("windows-64.so=windows-64")}));

  // Nothing to extract, or refused by its rules: nothing is read, even when missing.
  const Json refused = {{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                        {"downloads", {{"classifiers", {{"natives-linux", {{"path", "gone.jar"}}}}}}}};
  const Json other_system = {{"downloads", {{"classifiers", {{"natives-osx", {{"path", "gone.jar"}}}}}}}};
  const Json no_path = {{"downloads", {{"classifiers", {{"natives-linux", {{"url", "https://x.invalid/"}}}}}}}};
  EXPECT_EQ(extract(Json{{"libraries", {refused, other_system, no_path, {{"name", "a:b:1"}}}}}), "ok");
  // A profile without a libraries key extracts nothing and succeeds.
  EXPECT_EQ(extract(Json::object()), "ok");
}

TEST_F(NativesTest, EntriesThatLeaveTheFolderOrAreLinksAreSkipped) {
  RawZipEntry link = zip_entry("link.so", "/etc/passwd");
  // 0120777 is the Unix symlink file type with all permissions, so the entry is a link whose
  // target is its content.
  link.unix_mode = 0120777;
  archive(kArchive, {zip_entry("../evil.so", "x"), zip_entry("a/../../evil.so", "x"), zip_entry("/abs.so", "x"),
                     zip_entry("\\abs.so", "x"), zip_entry("C:/drive.so", "x"), link, zip_entry("good.so", "g")});
  EXPECT_EQ(extract(profile_of(native_library())), "ok");
  EXPECT_EQ(files(), std::vector<std::string>{in_natives("good.so=g")});
  EXPECT_FALSE(std::filesystem::exists(tree.root() / ".quorvane/runtime/launch/evil.so"));
}

// Unlike those skipped entries, a path with . or .. parts fails the whole extraction, and nothing
// is written beforehand.
TEST_F(NativesTest, RefusesEntryPathsWithDotParts) {
  for (const char* name : {"sub/../x.so", "./x.so", "a/./../b/x.so"}) {
    archive(kArchive, {zip_entry(name, "x")});
    EXPECT_EQ(extract(profile_of(native_library())), "Launch error: Native archive contains an unsafe path") << name;
  }
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(NativesTest, NeverWritesThroughALinkOrOverAFolder) {
  const auto outside = tree.folder("outside");
  // Four things in the way: sub links to outside, link.so links to a file there, dir.so is a
  // folder, and file is a plain file used as a parent; each is refused with its path.
  std::filesystem::create_directory_symlink(outside, tree.root() / in_natives("sub"));
  std::filesystem::create_symlink(tree.root() / "outside/target.so", tree.root() / in_natives("link.so"));
  tree.folder(in_natives("dir.so"));

  archive(kArchive, {zip_entry("sub/x.so", "x")});
  EXPECT_EQ(extract(profile_of(native_library())),
            "Launch error: Native extraction path is not a regular directory: G/.quorvane/runtime/launch/natives/sub");
  archive(kArchive, {zip_entry("link.so", "x")});
  EXPECT_EQ(extract(profile_of(native_library())),
            "Launch error: Refusing to replace non-regular native file: G/.quorvane/runtime/launch/natives/link.so");
  archive(kArchive, {zip_entry("dir.so", "x")});
  EXPECT_EQ(extract(profile_of(native_library())),
            "Launch error: Refusing to replace non-regular native file: G/.quorvane/runtime/launch/natives/dir.so");
  tree.write(in_natives("file"));
  archive(kArchive, {zip_entry("file/x.so", "x")});
  EXPECT_EQ(extract(profile_of(native_library())),
            "Launch error: Native extraction path is not a regular directory: G/.quorvane/runtime/launch/natives/file");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(NativesTest, ALaterArchiveReplacesTheFileOfAnEarlierOne) {
  archive("a/first.jar", {zip_entry("lib/x.so", "first")});
  archive("a/second.jar", {zip_entry("lib/x.so", "second")});
  // Libraries are extracted in order, so the second archive's file overwrites the first's at the
  // same path.
  EXPECT_EQ(extract(Json{{"libraries", {native_library("a/first.jar"), native_library("a/second.jar")}}}), "ok");
  EXPECT_EQ(files(), std::vector<std::string>{in_natives("lib/x.so=second")});
}

TEST_F(NativesTest, BoundsEntriesAndTheirSizes) {
  // A count over the cap is refused before any entry is written.
  std::vector<RawZipEntry> many(10001, zip_entry("m.txt", ""));
  many[0] = zip_entry("first.so", "x");
  archive(kArchive, many);
  EXPECT_EQ(extract(profile_of(native_library())), "Launch error: Native archive contains too many entries");
  EXPECT_EQ(files(), std::vector<std::string>{});
  many.pop_back();
  archive(kArchive, many);
  EXPECT_EQ(extract(profile_of(native_library())), "ok");
  // Removed so the written first.so does not linger in later file lists.
  std::filesystem::remove(tree.root() / in_natives("first.so"));

  // Sizes as the archive declares them: above 128 MiB refused before anything of it is written;
  // exactly 128 MiB passes that check and is then held to what it declared.
  RawZipEntry huge = zip_entry("huge.so", "0123456789");
  // (128 << 20) + 1 is 134217729 bytes, one over 128 MiB.
  huge.uncompressed_size = (128u << 20) + 1;
  archive(kArchive, {huge});
  EXPECT_EQ(extract(profile_of(native_library())), "Launch error: Native archive entry is too large: huge.so");
  EXPECT_FALSE(std::filesystem::exists(tree.root() / in_natives("huge.so")));
  // Exactly 128 MiB passes the cap, but the ten real bytes do not match the declared size.
  huge.uncompressed_size = 128u << 20;
  archive(kArchive, {huge});
  EXPECT_EQ(extract(profile_of(native_library())), "Launch error: Native archive entry has an invalid size: huge.so");

  // A lying archive: eleven bytes behind a declared ten; the partial file stays.
  RawZipEntry longer = zip_entry("sub\\long.so", "0123456789A");
  longer.uncompressed_size = 10;
  archive(kArchive, {longer});
  // The 128 MiB attempt left a huge.so behind; it is removed so only the next entry's file is
  // listed.
  std::filesystem::remove(tree.root() / in_natives("huge.so"));
  EXPECT_EQ(extract(profile_of(native_library())),
            "Launch error: Native archive entry has an invalid size: sub/long.so");
  // The file is listed with empty content, under sub/ because the backslash is taken as a
  // separator.
  EXPECT_EQ(files(), std::vector<std::string>{in_natives("sub/long.so=")});

  // Skipped entries count toward nothing.
  RawZipEntry skipped = zip_entry("META-INF/big.so", "x");
  // Declared as 2 GiB, far above the cap, yet META-INF entries are skipped before any size or
  // count check applies.
  skipped.uncompressed_size = 1ull << 31;
  archive(kArchive, {skipped, skipped, skipped, zip_entry("ok.so", "k")});
  EXPECT_EQ(extract(profile_of(native_library())), "ok");
}

TEST_F(NativesTest, ReportsMissingUnsafeAndUnreadableArchives) {
  // A folder, a link to a valid archive outside libraries/ and a non-ZIP file are each refused by
  // name; the link is refused even though its target would extract.
  tree.folder("libraries/dir.jar");
  tree.write("real.jar", testing::build_zip({zip_entry("x.so", "x")}));
  std::filesystem::create_symlink(tree.root() / "real.jar", tree.root() / "libraries/link.jar");
  tree.write("libraries/garbage.jar", "not a zip");
  const std::pair<std::string, std::string> cases[] = {
      {"../real.jar", "Launch error: Version metadata contains an unsafe native library path"},
      {"gone.jar", "Launch error: Не хватает нативной библиотеки gone.jar. Переустановите выбранную версию Minecraft."},
      {"dir.jar", "Launch error: Native library is not a regular file: dir.jar"},
      {"link.jar", "Launch error: Native library is not a regular file: link.jar"},
      {"garbage.jar", "Launch error: ZIP error: invalid ZIP archive: no end of central directory"},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(extract(profile_of(native_library(path))), error) << path;
  // 10001 libraries, even empty objects, exceed the library cap.
  EXPECT_EQ(extract(Json{{"libraries", std::vector<Json>(10001, Json::object())}}),
            "Launch error: Version metadata contains too many libraries");
  // Only real.jar, which lies outside libraries/, is listed: no case extracted anything.
  EXPECT_EQ(files(), std::vector<std::string>{"real.jar=" + testing::build_zip({zip_entry("x.so", "x")})});
}

}  // namespace
}  // namespace qv
