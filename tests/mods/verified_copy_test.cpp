/*
 * Tests the verified copy of one mod file and the jar-by-jar copy and removal over whole mod
 * folders, all working on held directory handles. Each test lays out files in a ScratchGame
 * scratch tree, holds the source and target folders, calls the function under test, then compares
 * the resulting tree through scratch.files or scratch.snapshot. A successful copy yields the
 * SHA-512 hex of the bytes it placed, which tests compare against net::digest_hex of the expected
 * bytes. Failures come back as error text that names full paths. The fsync fault hook is armed
 * only around the calls that must fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "mods/file_hash.h"
#include "mods/isolation/mod_jars.h"
#include "mods/isolation/verified_copy.h"
#include "net/body_parts.h"
#include "rename_faults.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Dereferences the parse result unchecked, so every name a test passes must be one SafeName::parse
// accepts.
SafeName name(std::string_view text) { return *SafeName::parse(text); }

// Folds the result into "ok" or the error text, so a single EXPECT_EQ prints the whole failure
// message; the digest of a success is dropped here.
std::string copy(const HeldDir& from, std::string_view from_name, const HeldDir& to, std::string_view to_name) {
  auto copied = copy_mod_verified(from, name(from_name), to, name(to_name));
  return copied ? "ok" : copied.error();
}

TEST(FileHash, Sha512OfAFileAndItsFailures) {
  ScratchGame scratch;
  std::string big(200000, 'q');  // more than one read block
  scratch.write("dir/big.jar", big);
  HeldDir dir = scratch.hold("dir");
  // The file is hashed in read blocks and must equal the one-shot digest of the same 200000 bytes.
  EXPECT_EQ(*sha512_file_hex(dir, name("big.jar")), net::digest_hex(net::DigestKind::Sha512, big));
  // The error path joins the held directory's path with the name and ends in the system text for
  // ENOENT.
  EXPECT_EQ(sha512_file_hex(dir, name("missing.jar")).error(),
            "Failed to open " + (scratch / "dir/missing.jar").string() + " for verification: " + os_error_text(ENOENT));
  // same_digest ignores letter case: 128 'a' and 128 'A' are equal, while 128 'a' against 127 'a'
  // differ by length.
  EXPECT_TRUE(same_digest(std::string(128, 'a'), std::string(128, 'A')));
  EXPECT_FALSE(same_digest(std::string(128, 'a'), std::string(127, 'a')));
}

std::string sha512(std::string_view bytes) { return net::digest_hex(net::DigestKind::Sha512, bytes); }

TEST(CopyModVerified, CopiesIntoANewOrDifferentTargetLeavingNothingElse) {
  ScratchGame scratch;
  scratch.write("from/a.jar", "new bytes");
  scratch.write("to/b.jar", "old bytes");
  HeldDir from = scratch.hold("from");
  HeldDir to = scratch.hold("to");
  // The first copy goes to an absent name; the second replaces the existing b.jar and returns the
  // digest of the new bytes.
  EXPECT_EQ(copy(from, "a.jar", to, "a.jar"), "ok");
  EXPECT_EQ(copy_mod_verified(from, name("a.jar"), to, name("b.jar")), sha512("new bytes"));
  // Exactly two files remain, so no staging file is left in the target beside them.
  EXPECT_EQ(scratch.files("to"), (Files{{"a.jar", "new bytes"}, {"b.jar", "new bytes"}}));
}

// add_mod_verified returns nullopt, not an error, when the name is already used by a regular file,
// a folder or a link, and leaves that entry as it was.
TEST(CopyModVerified, AddingNeverReplacesWhatHasTheName) {
  ScratchGame scratch;
  scratch.write("from/a.jar", "mod");
  scratch.write("to/taken.jar", "player's");
  // Creates folder.jar as a directory; files omits it from the expected map below, which lists
  // only files and links.
  scratch.hold("to/folder.jar");
  scratch.link("to/link.jar", scratch / "to/taken.jar");
  HeldDir from = scratch.hold("from");
  HeldDir to = scratch.hold("to");
  for (std::string_view taken : {"taken.jar", "folder.jar", "link.jar"})
    EXPECT_EQ(add_mod_verified(from, name("a.jar"), to, name(taken)), std::nullopt) << taken;
  EXPECT_EQ(add_mod_verified(from, name("a.jar"), to, name("free.jar")), sha512("mod"));
  // A link appears as "-> " plus its target, so this also shows the link was not written through.
  EXPECT_EQ(scratch.files("to"), (Files{{"taken.jar", "player's"},
                                        {"link.jar", "-> " + (scratch / "to/taken.jar").string()},
                                        {"free.jar", "mod"}}));
}

// The copy is relied on after a crash: one the disk did not take is no copy.
TEST(CopyModVerified, AFailedSyncFailsTheCopyAndLeavesTheTarget) {
  ScratchGame scratch;
  scratch.write("from/a.jar", "new bytes");
  scratch.write("to/a.jar", "old bytes");
  HeldDir from = scratch.hold("from");
  HeldDir to = scratch.hold("to");
  // Every fsync of a path inside the target folder fails with EIO, so staging fails after the
  // bytes were written.
  testing::arm_fsync_fault([](std::string_view path) { return path.find("/to/") != std::string_view::npos; });
  // The text names the source path even though the failing sync was in the target.
  const std::string failure = "Failed to stage " + (scratch / "from/a.jar").string() + ": " + os_error_text(EIO);
  EXPECT_EQ(copy(from, "a.jar", to, "a.jar"), failure);
  // add_mod_verified reports the same staging failure rather than nullopt, since the name b.jar is
  // free.
  EXPECT_EQ(add_mod_verified(from, name("a.jar"), to, name("b.jar")).error(), failure);
  // Disarmed before the target is inspected and before any later test runs.
  testing::disarm_fsync_fault();
  // The old bytes survive and no staged file remains from either failed call.
  EXPECT_EQ(scratch.files("to"), (Files{{"a.jar", "old bytes"}}));
}

// With equal bytes the copy reports success without touching the target: a replacing rename would
// give a new inode, and a rewrite in place a new modification time.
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

// A link or folder under the target name is refused, as is a link as the source; nothing is
// followed, so the file outside keeps its bytes.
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
  // new.jar was never created, and the folder is absent only because files does not list folders.
  EXPECT_EQ(scratch.files("to"), (Files{{"link.jar", "-> " + (scratch / "outside/victim.jar").string()}}));
}

// A source whose bytes change between the copy and the check: the kernel's
// UUID file gives new bytes on every read.
TEST(CopyModVerified, DigestMismatchLeavesNoFileUnderTheFinalName) {
  // Skipped where /proc is not mounted or the file is missing.
  auto changing = open_directory("/proc/sys/kernel/random");
  if (!changing || !fs::exists("/proc/sys/kernel/random/uuid")) GTEST_SKIP() << "no /proc/sys/kernel/random/uuid";
  // HeldDir is built from the path and the opened handle directly, since the source lies outside
  // the scratch tree.
  HeldDir source{"/proc/sys/kernel/random", std::move(*changing)};
  ScratchGame scratch;
  scratch.write("to/kept.jar", "player's");
  HeldDir to = scratch.hold("to");
  // The same failure for a free name and for an existing one; kept.jar keeps its bytes and new.jar
  // never appears.
  const std::string failure = "Verification failed while copying /proc/sys/kernel/random/uuid";
  EXPECT_EQ(copy(source, "uuid", to, "new.jar"), failure);
  EXPECT_EQ(copy(source, "uuid", to, "kept.jar"), failure);
  EXPECT_EQ(scratch.files("to"), (Files{{"kept.jar", "player's"}}));
}

// Only regular files named exactly "*.jar", plus "*.jar.disabled" when the flag is true, are
// taken: A.JAR, readme.txt, the folder c.jar and the link d.jar are skipped, and the result maps
// each copied name to its SHA-512.
TEST(ModDirJars, CopyTakesRegularJarsOfTheChosenFormsOntoFreeNames) {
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
  EXPECT_EQ(copy_mod_dir_jars(from, enabled, false), (JarDigests{{"a.jar", sha512("a")}}));
  EXPECT_EQ(copy_mod_dir_jars(from, both, true),
            (JarDigests{{"a.jar", sha512("a")}, {"b.jar.disabled", sha512("b")}}));
  EXPECT_EQ(scratch.files("enabled"), (Files{{"a.jar", "a"}}));
  EXPECT_EQ(scratch.files("both"), (Files{{"a.jar", "a"}, {"b.jar.disabled", "b"}}));

  // A name the target has already keeps its entry, whatever it is.
  scratch.hold("taken/a.jar");
  scratch.write("taken/b.jar.disabled", "player's");
  // Both jar names are taken in this target, one by a folder and one by a player's file, so
  // nothing is copied and the map is empty.
  EXPECT_EQ(copy_mod_dir_jars(from, scratch.hold("taken"), true), JarDigests{});
  // snapshot, unlike files, shows a folder as "<folder>", proving a.jar is still a folder.
  EXPECT_EQ(scratch.snapshot("taken"), (Files{{"a.jar", "<folder>"}, {"b.jar.disabled", "player's"}}));
}

// A listed name is deleted only when it is a regular file of a jar form whose current SHA-512
// equals the listed one: a.jar and b.jar.disabled go; c.jar differs, d.jar is unlisted, a.jar.bak,
// config.txt and A.JAR have other forms, e.jar is a folder and f.jar a link.
TEST(ModDirJars, RemoveDeletesOnlyJarsThatHoldTheListedCopy) {
  ScratchGame scratch;
  scratch.write("mods/a.jar", "a");
  scratch.write("mods/b.jar.disabled", "b");
  scratch.write("mods/c.jar", "the player's c");
  scratch.write("mods/d.jar", "not listed");
  scratch.write("mods/a.jar.bak", "a");
  scratch.write("mods/config.txt", "cfg");
  scratch.write("mods/A.JAR", "a");
  scratch.write("mods/e.jar/inner.jar", "inside a folder");
  scratch.write("outside/f.jar", "f");
  scratch.link("mods/f.jar", scratch / "outside/f.jar");
  // Every name listed with its bytes: only the regular jar files holding them go.
  const JarDigests copies = {{"a.jar", sha512("a")},         {"b.jar.disabled", sha512("b")},
                             {"c.jar", sha512("c")},         {"a.jar.bak", sha512("a")},
                             {"config.txt", sha512("cfg")},  {"A.JAR", sha512("a")},
                             {"e.jar", sha512("inside a folder")}, {"f.jar", sha512("f")}};
  ASSERT_TRUE(remove_mod_dir_jars(scratch.hold("mods"), copies));
  EXPECT_EQ(scratch.files("mods"), (Files{{"c.jar", "the player's c"},
                                          {"d.jar", "not listed"},
                                          {"a.jar.bak", "a"},
                                          {"config.txt", "cfg"},
                                          {"A.JAR", "a"},
                                          {"e.jar/inner.jar", "inside a folder"},
                                          {"f.jar", "-> " + (scratch / "outside/f.jar").string()}}));
  // The link was removed neither through nor as itself, so its target keeps its bytes.
  EXPECT_EQ(scratch.files("outside"), (Files{{"f.jar", "f"}}));
}

}  // namespace
}  // namespace qv
