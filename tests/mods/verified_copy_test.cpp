#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "mods/file_hash.h"
#include "mods/isolation/mod_jars.h"
#include "mods/isolation/verified_copy.h"
#include "net/body_parts.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

SafeName name(std::string_view text) { return *SafeName::parse(text); }

std::string copy(const HeldDir& from, std::string_view from_name, const HeldDir& to, std::string_view to_name) {
  auto copied = copy_mod_verified(from, name(from_name), to, name(to_name));
  return copied ? "ok" : copied.error();
}

TEST(FileHash, Sha512OfAFileAndItsFailures) {
  ScratchGame scratch;
  std::string big(200000, 'q');  // more than one read block
  scratch.write("dir/big.jar", big);
  HeldDir dir = scratch.hold("dir");
  EXPECT_EQ(*sha512_file_hex(dir, name("big.jar")), net::digest_hex(net::DigestKind::Sha512, big));
  EXPECT_EQ(sha512_file_hex(dir, name("missing.jar")).error(),
            "Failed to open " + (scratch / "dir/missing.jar").string() + " for verification: " + os_error_text(ENOENT));
  EXPECT_TRUE(same_digest(std::string(128, 'a'), std::string(128, 'A')));
  EXPECT_FALSE(same_digest(std::string(128, 'a'), std::string(127, 'a')));
}

TEST(CopyModVerified, CopiesIntoANewOrDifferentTargetLeavingNothingElse) {
  ScratchGame scratch;
  scratch.write("from/a.jar", "new bytes");
  scratch.write("to/b.jar", "old bytes");
  HeldDir from = scratch.hold("from");
  HeldDir to = scratch.hold("to");
  EXPECT_EQ(copy(from, "a.jar", to, "a.jar"), "ok");
  EXPECT_EQ(copy(from, "a.jar", to, "b.jar"), "ok");
  EXPECT_EQ(scratch.files("to"), (Files{{"a.jar", "new bytes"}, {"b.jar", "new bytes"}}));
}

TEST(CopyModVerified, WritesNothingOntoAnEqualTarget) {
  ScratchGame scratch;
  scratch.write("from/a.jar", "same");
  scratch.write("to/a.jar", "same");
  struct stat before {};
  ::stat((scratch / "to/a.jar").c_str(), &before);
  EXPECT_EQ(copy(scratch.hold("from"), "a.jar", scratch.hold("to"), "a.jar"), "ok");
  struct stat after {};
  ::stat((scratch / "to/a.jar").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(CopyModVerified, NeverWritesThroughOrReplacesALinkOrFolder) {
  ScratchGame scratch;
  scratch.write("from/a.jar", "mod");
  scratch.write("outside/victim.jar", "player's");
  scratch.link("to/link.jar", scratch / "outside/victim.jar");
  scratch.hold("to/folder.jar");
  scratch.link("from/link.jar", scratch / "outside/victim.jar");
  HeldDir from = scratch.hold("from");
  HeldDir to = scratch.hold("to");
  EXPECT_EQ(copy(from, "a.jar", to, "link.jar"), "Refusing to replace non-regular file: " + (scratch / "to/link.jar").string());
  EXPECT_EQ(copy(from, "a.jar", to, "folder.jar"),
            "Refusing to replace non-regular file: " + (scratch / "to/folder.jar").string());
  EXPECT_EQ(copy(from, "link.jar", to, "new.jar"),
            "Refusing to copy non-regular mod file: " + (scratch / "from/link.jar").string());
  EXPECT_EQ(scratch.files("outside"), (Files{{"victim.jar", "player's"}}));
  EXPECT_EQ(scratch.files("to"), (Files{{"link.jar", "-> " + (scratch / "outside/victim.jar").string()}}));
}

// A source whose bytes change between the copy and the check: the kernel's
// UUID file gives new bytes on every read.
TEST(CopyModVerified, DigestMismatchLeavesNoFileUnderTheFinalName) {
  auto changing = open_directory("/proc/sys/kernel/random");
  if (!changing || !fs::exists("/proc/sys/kernel/random/uuid")) GTEST_SKIP() << "no /proc/sys/kernel/random/uuid";
  HeldDir source{"/proc/sys/kernel/random", std::move(*changing)};
  ScratchGame scratch;
  scratch.write("to/kept.jar", "player's");
  HeldDir to = scratch.hold("to");
  const std::string failure = "Verification failed while copying /proc/sys/kernel/random/uuid";
  EXPECT_EQ(copy(source, "uuid", to, "new.jar"), failure);
  EXPECT_EQ(copy(source, "uuid", to, "kept.jar"), failure);
  EXPECT_EQ(scratch.files("to"), (Files{{"kept.jar", "player's"}}));
}

TEST(ModDirJars, CopyTakesRegularJarsOfTheChosenForms) {
  ScratchGame scratch;
  scratch.write("from/a.jar", "a");
  scratch.write("from/b.jar.disabled", "b");
  scratch.write("from/readme.txt", "r");
  scratch.write("from/A.JAR", "upper");
  scratch.hold("from/c.jar");
  scratch.write("outside/d.jar", "d");
  scratch.link("from/d.jar", scratch / "outside/d.jar");
  HeldDir from = scratch.hold("from");
  HeldDir enabled = scratch.hold("enabled");
  HeldDir both = scratch.hold("both");
  ASSERT_TRUE(copy_mod_dir_jars(from, enabled, false));
  ASSERT_TRUE(copy_mod_dir_jars(from, both, true));
  EXPECT_EQ(scratch.files("enabled"), (Files{{"a.jar", "a"}}));
  EXPECT_EQ(scratch.files("both"), (Files{{"a.jar", "a"}, {"b.jar.disabled", "b"}}));

  // The first failed copy ends the folder copy with its text.
  scratch.hold("blocked/a.jar");
  EXPECT_EQ(copy_mod_dir_jars(from, scratch.hold("blocked"), false).error(),
            "Refusing to replace non-regular file: " + (scratch / "blocked/a.jar").string());
}

TEST(ModDirJars, RemoveDeletesOnlyRegularJarFiles) {
  ScratchGame scratch;
  scratch.write("mods/a.jar", "a");
  scratch.write("mods/b.jar.disabled", "b");
  scratch.write("mods/c.jar.bak", "c");
  scratch.write("mods/config.txt", "cfg");
  scratch.write("mods/A.JAR", "upper");
  scratch.write("mods/d.jar/inner.jar", "inside a folder");
  scratch.write("outside/e.jar", "e");
  scratch.link("mods/e.jar", scratch / "outside/e.jar");
  ASSERT_TRUE(remove_mod_dir_jars(scratch.hold("mods")));
  EXPECT_EQ(scratch.files("mods"), (Files{{"c.jar.bak", "c"},
                                          {"config.txt", "cfg"},
                                          {"A.JAR", "upper"},
                                          {"d.jar/inner.jar", "inside a folder"},
                                          {"e.jar", "-> " + (scratch / "outside/e.jar").string()}}));
  EXPECT_EQ(scratch.files("outside"), (Files{{"e.jar", "e"}}));
}

}  // namespace
}  // namespace qv
