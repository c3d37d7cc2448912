/*
 * Unit tests for the installer file helpers: bounded JSON reading of zip entries, resolving
 * bracketed Maven data values to library paths, and hashing the patched client only when it looks
 * complete. They also cover guarding launcher_profiles.json around an installer run. Each test
 * builds its inputs in memory or in a scratch directory and drives one helper through a table of
 * cases. The LauncherProfiles tests pair prepare_launcher_profiles with restore_launcher_profiles
 * on the same guard, and the backup name comes from the guard's run stamp.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>

#include "archive/zip_archive.h"
#include "download/installer_fetch.h"
#include "download/installer_launcher_profiles.h"
#include "download/installer_patched_artifact.h"
#include "fs/game_dir.h"
#include "forge_fixture.h"
#include "net/body_parts.h"
#include "zip_builder.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using testing::build_zip;
using testing::zip_entry;

TEST(ReadZipEntry, ReadsBoundedJsonAndNamesEachFailure) {
  // With its brackets added, each oversized body is installer_entry_max_bytes + 3 bytes.
  const std::string big(installer_entry_max_bytes + 1, ' ');
  // Claims 10 bytes, inflates to more than 16 MiB.
  testing::RawZipEntry lying = zip_entry("lying.json", "[" + big + "]", 8, testing::deflate_bytes("[" + big + "]"));
  // Only the header claims 10 bytes. Reading must still stop once inflation passes the limit, so
  // the check cannot rely on the declared size.
  lying.uncompressed_size = 10;
  testing::RawZipEntry declared_big = zip_entry("declared.json", "{}");
  // This entry is over the limit by declaration alone; its real content is just "{}".
  declared_big.uncompressed_size = installer_entry_max_bytes + 1;
  testing::RawZipEntry bad_crc = zip_entry("crc.json", "{}");
  // Flipping one bit of the stored CRC fails the read with an Io error rather than a Download one.
  bad_crc.crc32 ^= 1;
  // Two quotes plus max - 2 letters make exactly installer_entry_max_bytes bytes, and the case
  // table expects this entry to parse, so the limit is inclusive.
  const std::string exact = fmt::format("\"{}\"", std::string(installer_entry_max_bytes - 2, 'x'));
  const std::string bytes = build_zip({
      zip_entry("ok.json", "{\"a\": [1, 2]}  \n"),
      zip_entry("deflated.json", "{\"b\": true}", 8, testing::deflate_bytes("{\"b\": true}")),
      zip_entry("exact.json", exact, 8, testing::deflate_bytes(exact)),
      zip_entry("text.json", "{\"a\": 1} trailing"),
      zip_entry("sub/version.json", "{}"),
      lying,
      declared_big,
      bad_crc,
  });
  auto zip = archive::ZipArchive::open_memory(bytes, {});
  ASSERT_TRUE(zip) << zip.error().display();

  struct Case {
    const char* entry;
    std::optional<Json> value;
    // The success rows leave these defaults unchecked.
    ErrorKind kind = ErrorKind::Download;
    std::string text_start = {};
  } cases[] = {
      {"ok.json", Json{{"a", {1, 2}}}},
      {"deflated.json", Json{{"b", true}}},
      {"exact.json", Json(std::string(installer_entry_max_bytes - 2, 'x'))},
      {"version.json", std::nullopt, ErrorKind::Download, "version.json not in Forge installer: "},
      {"lying.json", std::nullopt, ErrorKind::Download, "lying.json in Forge installer is too large"},
      {"declared.json", std::nullopt, ErrorKind::Download, "declared.json in Forge installer is too large"},
      {"crc.json", std::nullopt, ErrorKind::Io, "CRC-32 mismatch"},
      {"text.json", std::nullopt, ErrorKind::Json, ""},
  };
  for (const auto& c : cases) {
    // "Forge installer" only labels the archive in error texts, as in "lying.json in Forge
    // installer is too large".
    auto read = read_zip_entry(*zip, c.entry, "Forge installer");
    if (c.value) {
      ASSERT_TRUE(read) << c.entry << ": " << read.error().display();
      EXPECT_EQ(*read, *c.value) << c.entry;
      continue;
    }
    ASSERT_FALSE(read) << c.entry;
    EXPECT_EQ(read.error().kind, c.kind) << c.entry;
    EXPECT_TRUE(read.error().text.starts_with(c.text_start)) << c.entry << ": " << read.error().text;
  }
}

TEST(PatchedArtifact, DataValuesResolveOnlyInBrackets) {
  // Only text inside brackets resolves, after trimming surrounding whitespace, including a
  // non-breaking space. For example, "a.b:c:1@zip" maps group a.b to a/b and takes zip as the
  // extension, giving a/b/c/1/c-1.zip, and a classifier adds "-client". Empty brackets, no colons,
  // a ".." version or an unclosed bracket give no path.
  struct Case {
    const char* value;
    std::optional<std::string> path;
  } cases[] = {
      {"[net.minecraftforge:forge:1.20.1-47.4.10:client]",
       "/g/libraries/net/minecraftforge/forge/1.20.1-47.4.10/forge-1.20.1-47.4.10-client.jar"},
      {" \u00a0[a.b:c:1@zip]\n", "/g/libraries/a/b/c/1/c-1.zip"},
      {"/data/client.lzma", std::nullopt},
      {"'literal'", std::nullopt},
      {"[]", std::nullopt},
      {"[not a coordinate]", std::nullopt},
      {"[a:b:../1]", std::nullopt},
      {"[", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_maven_data_path(c.value, "/g"), c.path) << c.value;
}

TEST(PatchedArtifact, OnlyACompleteLookingClientIsHashed) {
  test::ScratchDir dir;
  // The zip is built once to learn the overhead of the two entries, then rebuilt with the stored
  // pad grown by the difference. The requested size must be at least that overhead.
  const auto zip_of_size = [](std::size_t size, const std::string& class_name) {
    const std::string head = build_zip({zip_entry(class_name, "x"), zip_entry("pad", "")});
    // Pad the one stored entry so the archive has exactly `size` bytes.
    const std::size_t pad = size - head.size();
    return build_zip({zip_entry(class_name, "x"), zip_entry("pad", std::string(pad, 'p'))});
  };
  // 4097 bytes hashes while 4096 does not, so the size must exceed 4096. A .class entry is also
  // required, as the no-class case shows.
  const std::string complete = zip_of_size(4097, "a/B.class");
  test::write_file(dir.path() / "complete.jar", complete);
  test::write_file(dir.path() / "small.jar", zip_of_size(4096, "a/B.class"));
  test::write_file(dir.path() / "no-class.jar", zip_of_size(8000, "a/B.txt"));
  test::write_file(dir.path() / "not-zip.jar", std::string(8000, 'z'));
  stdfs::create_directory(dir.path() / "folder.jar");
  // The link points at the complete jar yet is refused, so links are not followed.
  stdfs::create_symlink(dir.path() / "complete.jar", dir.path() / "link.jar");
  {
    // Sparse: large on disk without the bytes.
    std::ofstream(dir.path() / "huge.jar");
    // 536,870,913 is one byte over 512 MiB.
    stdfs::resize_file(dir.path() / "huge.jar", 536'870'913);
  }

  // Missing, small, classless and non-zip files give an empty result rather than an error.
  // Folders, links and oversize files fail.
  struct Case {
    const char* name;
    std::optional<std::string> hash;
    std::string error = {};
  } cases[] = {
      {"complete.jar", net::digest_hex(net::DigestKind::Sha256, complete)},
      {"missing.jar", std::nullopt},
      {"small.jar", std::nullopt},
      {"no-class.jar", std::nullopt},
      {"not-zip.jar", std::nullopt},
      {"folder.jar", std::nullopt, "Patched artifact is not a regular file: "},
      {"link.jar", std::nullopt, "Patched artifact is not a regular file: "},
      {"huge.jar", std::nullopt, "Patched artifact is unexpectedly large: "},
  };
  for (const auto& c : cases) {
    const std::string path = (dir.path() / c.name).string();
    auto hash = patched_artifact_sha256(path);
    if (!c.error.empty()) {
      ASSERT_FALSE(hash) << c.name;
      EXPECT_EQ(hash.error().display(), "Download error: " + c.error + path);
      continue;
    }
    ASSERT_TRUE(hash) << c.name << ": " << hash.error().display();
    EXPECT_EQ(*hash, c.hash) << c.name;
  }
}

class LauncherProfiles : public ::testing::Test {
 protected:
  test::ScratchDir dir;
  stdfs::path profiles = dir.path() / "launcher_profiles.json";
  // The pid and 1234 fix the backup name as ".launcher_profiles.<pid>.1234.backup", which the last
  // test checks.
  InstallerRunStamp stamp{::getpid(), 1234};

  GameDir game_dir() const { return *resolve_game_dir(dir.path().string(), false); }

  // Sorting lets tests compare the whole directory listing.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : stdfs::directory_iterator(dir.path())) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(LauncherProfiles, TemplateDuringTheRunNothingAfterWhenThereWasNone) {
  // With no user file, prepare writes the template and keeps no backup.
  auto guard = prepare_launcher_profiles(game_dir(), stamp);
  ASSERT_TRUE(guard) << guard.error().display();
  EXPECT_EQ(test::read_file(profiles), launcher_profiles_template);
  const auto parsed = Json::parse(launcher_profiles_template);
  EXPECT_EQ(parsed["clientToken"], "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(guard->backup_name());
  test::write_file(profiles, "installer's own");
  // There is nothing to bring back, so restore removes whatever the installer left, here its own
  // text, and disarms the guard.
  ASSERT_TRUE(restore_launcher_profiles(*guard));
  EXPECT_FALSE(guard->armed());
  EXPECT_TRUE(names().empty());
}

TEST_F(LauncherProfiles, UserFileComesBackByteForByteWhateverTheInstallerDid) {
  // The CRLF and the non-UTF-8 byte check that the content comes back byte for byte.
  const std::string user = "{\"profiles\": {\"mine\": {}}}\r\n\xff";
  for (const char* installer_action : {"rewrite", "replace-with-link", "remove"}) {
    test::write_file(profiles, user);
    struct stat before {};
    ::stat(profiles.c_str(), &before);
    {
      auto guard = prepare_launcher_profiles(game_dir(), stamp);
      ASSERT_TRUE(guard);
      ASSERT_TRUE(guard->backup_name());
      EXPECT_EQ(test::read_file(dir.path() / *guard->backup_name()), user);
      EXPECT_EQ(test::read_file(profiles), launcher_profiles_template);
      // Each pass removes the template and then rewrites the path, links it elsewhere, or leaves
      // it empty, playing the installer.
      stdfs::remove(profiles);
      if (installer_action == std::string("rewrite")) test::write_file(profiles, "{}");
      // The link must be replaced, not written through.
      if (installer_action == std::string("replace-with-link")) stdfs::create_symlink("/etc/passwd", profiles);
      ASSERT_TRUE(restore_launcher_profiles(*guard)) << installer_action;
    }
    struct stat after {};
    ::stat(profiles.c_str(), &after);
    EXPECT_EQ(test::read_file(profiles), user) << installer_action;
    // The same inode shows that the original file itself is moved back, not a copy of it.
    EXPECT_EQ(after.st_ino, before.st_ino) << installer_action;
    // Only launcher_profiles.json remains, so the backup was consumed.
    EXPECT_EQ(names(), std::vector<std::string>{"launcher_profiles.json"}) << installer_action;
  }
}

TEST_F(LauncherProfiles, FolderOrLinkIsRefusedAndAFolderLeftBehindKeepsTheBackup) {
  // A directory or a symlink at the path is refused at prepare time.
  stdfs::create_directory(profiles);
  auto refused = prepare_launcher_profiles(game_dir(), stamp);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Download error: launcher_profiles.json is not a regular file");
  stdfs::remove(profiles);
  stdfs::create_symlink("elsewhere.json", profiles);
  EXPECT_FALSE(prepare_launcher_profiles(game_dir(), stamp));
  stdfs::remove(profiles);

  test::write_file(profiles, "user");
  auto guard = prepare_launcher_profiles(game_dir(), stamp);
  ASSERT_TRUE(guard);
  stdfs::remove(profiles);
  stdfs::create_directory(profiles);
  // The installer left a directory, so restore fails, the guard stays armed, and the user's file
  // stays under the stamped backup name.
  auto restored = restore_launcher_profiles(*guard);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().display(), "Download error: Installer replaced launcher_profiles.json with a directory");
  EXPECT_TRUE(guard->armed());
  const std::string backup = ".launcher_profiles." + std::to_string(::getpid()) + ".1234.backup";
  EXPECT_EQ(test::read_file(dir.path() / backup), "user");
}

}  // namespace
}  // namespace qv
