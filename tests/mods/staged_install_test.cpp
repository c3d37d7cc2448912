/*
 * Tests install_staged_files, which moves a pack's staged files into the game directory and keeps
 * the player's replaced files as backups, together with the calls that finish an install:
 * commit_staged_install, rollback_staged_install and abort_staged_install. The file also tests
 * check_modpack_destination. InstallScene builds a game directory with player files and a filled
 * staging folder. Each test compares file maps taken before and after an operation. Failures are
 * provoked by changing the tree on disk: removing staged files, putting folders or symbolic links
 * in the way, taking a backup name, or making a staging folder immutable.
 */
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <string>
#include <vector>

#include "mods/changes/staged_install.h"
#include "mods/modpacks/modpack_destination.h"
#include "net/body_parts.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every backup name embeds this stamp after the file name, followed by the path's index in the
// list, as in ".a.jar.777.0.taviskbackup".
constexpr std::uint64_t kStamp = 777;

// A game directory with the player's own files and a staging folder holding a
// pack's files, each in a folder of its own.
class InstallScene {
 public:
  // a.jar and r.zip replace player files, so they get backups. y.toml and s.zip are new, and
  // y.toml also needs two new folders.
  const std::vector<std::string> paths = {"mods/a.jar", "config/x/y.toml", "resourcepacks/r.zip", "shaderpacks/s.zip"};

  InstallScene() {
    scratch.write("game/mods/a.jar", "player a");
    scratch.write("game/mods/own.jar", "player own");
    scratch.write("game/resourcepacks/r.zip", "player r");
    scratch.write("game/options.txt", "player options");
    // The "outside" folder is where the symbolic-link cause moves a top folder, and that test
    // checks it stays untouched.
    scratch.hold("outside");
    for (const auto& path : paths) scratch.write("game/.staging/" + path, "pack " + path);
  }

  // Every file and link of the game directory outside the staging folder.
  Files game_files() const {
    Files files = scratch.files("game");
    // Staging is left out because a successful install empties it, which would otherwise show up
    // as a difference.
    std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".staging/"); });
    return files;
  }

  std::expected<StagedJournal, std::string> install(std::span<const std::string> list) const {
    return install_staged_files(scratch.game_root(), scratch.hold("game/.staging"), list, kStamp);
  }
  std::expected<StagedJournal, std::string> install() const { return install(paths); }

  std::string game(std::string_view relative) const { return (scratch / "game" / relative).string(); }

  ScratchGame scratch;
};

TEST(StagedInstall, MovesFilesInAndKeepsReplacedOnesUntilCommit) {
  InstallScene scene;
  auto journal = scene.install();
  ASSERT_TRUE(journal) << journal.error();
  ASSERT_EQ(journal->changes.size(), 4u);
  // Only indices 0 and 2 replace an existing file. Each backup name carries its index, so index 1
  // has no backup.
  EXPECT_EQ(journal->changes[0].backup->text(), ".a.jar.777.0.taviskbackup");
  EXPECT_FALSE(journal->changes[1].backup);
  EXPECT_EQ(journal->changes[2].backup->text(), ".r.zip.777.2.taviskbackup");
  const Files installed = {{"mods/a.jar", "pack mods/a.jar"},
                           {"mods/own.jar", "player own"},
                           {"config/x/y.toml", "pack config/x/y.toml"},
                           {"resourcepacks/r.zip", "pack resourcepacks/r.zip"},
                           {"shaderpacks/s.zip", "pack shaderpacks/s.zip"},
                           {"options.txt", "player options"}};
  Files with_backups = installed;
  with_backups["mods/.a.jar.777.0.taviskbackup"] = "player a";
  with_backups["resourcepacks/.r.zip.777.2.taviskbackup"] = "player r";
  EXPECT_EQ(scene.game_files(), with_backups);
  // The staged files were moved, not copied, so staging ends up empty.
  EXPECT_TRUE(scene.scratch.files("game/.staging").empty());

  ASSERT_TRUE(commit_staged_install(std::move(*journal)));
  // The commit deletes both backups and leaves exactly the installed tree.
  EXPECT_EQ(scene.game_files(), installed);
}

TEST(StagedInstall, RollbackRestoresThePreviousFiles) {
  InstallScene scene;
  const Files before = scene.game_files();
  auto journal = scene.install();
  ASSERT_TRUE(journal) << journal.error();
  ASSERT_TRUE(rollback_staged_install(std::move(*journal)));
  EXPECT_EQ(scene.game_files(), before);
}

TEST(StagedInstall, EmptyListAndRepeatedPath) {
  InstallScene scene;
  const Files before = scene.game_files();
  auto empty = scene.install(std::vector<std::string>{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->changes.empty());

  const std::vector<std::string> twice = {"mods/a.jar", "mods/a.jar"};
  // The first move takes mods/a.jar out of staging, so the second entry finds it missing. That
  // first move is undone as well, which is why the tree below still equals before.
  EXPECT_EQ(scene.install(twice).error(), "Staged modpack file is missing: mods/a.jar");
  EXPECT_EQ(scene.game_files(), before);
}

// The k-th path fails, for every k and for each way it can fail: the paths
// before it are undone and the game directory is exactly as it was.
TEST(StagedInstall, AFailureAtAnyPathRestoresTheTree) {
  using Cause = std::function<std::string(InstallScene&, const std::string& path, std::size_t k)>;
  // Each cause breaks path k in one way and returns the exact error the install must report for
  // it.
  const std::vector<std::pair<std::string, Cause>> causes = {
      {"staged file missing",
       [](InstallScene& scene, const std::string& path, std::size_t) {
         fs::remove(scene.scratch / "game/.staging" / path);
         return "Staged modpack file is missing: " + path;
       }},
      {"destination is a folder",
       [](InstallScene& scene, const std::string& path, std::size_t) {
         fs::remove(scene.scratch / "game" / path);
         scene.scratch.write("game/" + path + "/inner.txt", "player folder");
         return "Refusing to replace non-regular file: " + path;
       }},
      {"link on the way",
       [](InstallScene& scene, const std::string& path, std::size_t) {
         // top is the path's first folder, for example "config" for "config/x/y.toml". That folder
         // is moved outside and replaced by a link to it, so the link lies on the way to the
         // destination.
         const std::string top = path.substr(0, path.find('/'));
         fs::create_directories(scene.scratch / "game" / top);
         fs::rename(scene.scratch / "game" / top, scene.scratch / "outside" / top);
         scene.scratch.link("game/" + top, scene.scratch / "outside" / top);
         return "Refusing to follow a symbolic link: " + scene.game(top);
       }},
      {"backup name taken",
       [](InstallScene& scene, const std::string& path, std::size_t k) {
         const fs::path target(path);
         // The new paths (y.toml, s.zip) get a player file first, so there is something to back
         // up.
         if (!fs::exists(scene.scratch / "game" / path)) scene.scratch.write("game/" + path, "player file");
         // For k 1 this is "config/x/.y.toml.777.1.taviskbackup", the exact name the install would
         // pick.
         const auto backup = target.parent_path() / fmt::format(".{}.777.{}.taviskbackup", target.filename().string(), k);
         scene.scratch.write("game/" + backup.string(), "someone's backup");
         return "Backup path already exists: " + scene.game(backup.string());
       }},
  };
  for (const auto& [cause, make_fail] : causes) {
    for (std::size_t k = 0; k < 4; ++k) {
      InstallScene scene;
      const std::string expected = make_fail(scene, scene.paths[k], k);
      const Files before = scene.game_files();
      // Comparing "outside" as well shows that nothing was written through the link.
      const Files outside = scene.scratch.files("outside");
      auto journal = scene.install();
      ASSERT_FALSE(journal) << cause << " at " << k;
      EXPECT_EQ(journal.error(), expected) << cause << " at " << k;
      EXPECT_EQ(scene.game_files(), before) << cause << " at " << k;
      EXPECT_EQ(scene.scratch.files("outside"), outside) << cause << " at " << k;
    }
  }
}

// Marks a folder immutable, so that even root cannot take an entry out of it.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    // If the folder cannot be opened or its flags cannot be read or set, set_ stays false and the
    // test skips rather than fails.
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~ImmutableFolder() {
    int flags = 0;
    // Only a flag this object set is cleared, and it must be cleared before ScratchGame's
    // destructor can delete the folder.
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

// The move itself fails, after the replaced file went to its backup: that
// backup comes back as well.
TEST(StagedInstall, ARefusedMoveAtAnyPathRestoresTheTree) {
  for (std::size_t k = 0; k < 4; ++k) {
    InstallScene scene;
    const std::string path = scene.paths[k];
    const Files before = scene.game_files();
    // Freezing the staged file's parent folder keeps the file from being renamed out of it, so the
    // move fails with EPERM. For k 0 and 2, this happens after the player's file was already moved
    // to its backup.
    ImmutableFolder frozen((scene.scratch / "game/.staging" / path).parent_path());
    if (!frozen.set()) GTEST_SKIP() << "this file system or process cannot mark a folder immutable";
    auto journal = scene.install();
    ASSERT_FALSE(journal);
    EXPECT_EQ(journal.error(), fmt::format("Failed to commit {}: {}", path, os_error_text(EPERM)));
    EXPECT_EQ(scene.game_files(), before) << "at " << k;
  }
}

TEST(StagedInstall, RollbackTriesEveryEntryAndReportsWhatFailed) {
  InstallScene scene;
  const std::vector<std::string> three = {"mods/a.jar", "config/x/y.toml", "resourcepacks/r.zip"};
  auto journal = scene.install(three);
  ASSERT_TRUE(journal) << journal.error();
  // The new y.toml cannot be removed, and r.zip's backup has vanished.
  fs::remove(scene.scratch / "game/config/x/y.toml");
  scene.scratch.write("game/config/x/y.toml/inner.txt", "x");
  fs::remove(scene.scratch / "game/resourcepacks/.r.zip.777.2.taviskbackup");

  // The expected text reports r.zip's failure before y.toml's, the reverse of install order. Both
  // are joined after the original error.
  EXPECT_EQ(abort_staged_install("Failed to save installed modpacks: disk full", std::move(*journal)),
            fmt::format("Failed to save installed modpacks: disk full; rollback failed: failed to restore {} from {}: {}; "
                        "failed to remove {}: {}",
                        scene.game("resourcepacks/r.zip"), scene.game("resourcepacks/.r.zip.777.2.taviskbackup"),
                        os_error_text(ENOENT), scene.game("config/x/y.toml"), os_error_text(EISDIR)));
  // a.jar is restored even though later entries failed, so rollback goes on past each failure.
  EXPECT_EQ(scene.scratch.read("game/mods/a.jar"), "player a");
  // The pack's r.zip was removed and its backup is gone, so nothing is left at that path.
  EXPECT_FALSE(fs::exists(scene.scratch / "game/resourcepacks/r.zip"));
}

TEST(StagedInstall, CommitReportsEveryBackupItCouldNotRemove) {
  InstallScene scene;
  auto journal = scene.install();
  ASSERT_TRUE(journal) << journal.error();
  // Replacing each backup with a non-empty folder makes its removal fail with EISDIR.
  for (std::string backup : {"mods/.a.jar.777.0.taviskbackup", "resourcepacks/.r.zip.777.2.taviskbackup"}) {
    fs::remove(scene.scratch / "game" / backup);
    scene.scratch.write("game/" + backup + "/inner.txt", "x");
  }
  EXPECT_EQ(commit_staged_install(std::move(*journal)).error(),
            fmt::format("Commit completed, but backup cleanup failed: failed to remove {}: {}; failed to remove {}: {}",
                        scene.game("mods/.a.jar.777.0.taviskbackup"), os_error_text(EISDIR),
                        scene.game("resourcepacks/.r.zip.777.2.taviskbackup"), os_error_text(EISDIR)));
  // A failed cleanup does not undo the commit: the pack's file stays in place.
  EXPECT_EQ(scene.scratch.read("game/mods/a.jar"), "pack mods/a.jar");
}

TEST(ModpackDestination, KeepsEveryFileButThePreviousInstallsUnchangedOnes) {
  ScratchGame scratch;
  scratch.write("game/mods/unchanged.jar", "as installed");
  scratch.write("game/mods/edited.jar", "edited by the player");
  scratch.write("game/mods/untracked.jar", "no digest");
  scratch.hold("game/mods/folder.jar");
  const std::string installed = net::digest_hex(net::DigestKind::Sha512, "as installed");
  ModpackRecord previous;
  previous.files = {"mods/unchanged.jar", "mods/upper.jar", "mods/edited.jar", "mods/untracked.jar"};
  previous.file_hashes = {{"mods/unchanged.jar", installed},
                          {"mods/edited.jar", installed}};
  scratch.write("game/mods/upper.jar", "as installed");
  previous.file_hashes["mods/upper.jar"] = installed;
  // The recorded digest of upper.jar is uppercased. Since the test expects "replace" for it, the
  // comparison must ignore hex case.
  for (char& c : previous.file_hashes["mods/upper.jar"]) c = static_cast<char>(std::toupper(c));

  const HeldDir root = scratch.game_root();
  auto check = [&](const ModpackRecord* record, std::string relative) {
    auto keep = check_modpack_destination(record, relative, *refuse_symlink_path(root, relative));
    // An outcome of true prints "keep", false prints "replace", and an error prints its text.
    return keep ? (*keep ? "keep" : "replace") : keep.error();
  };
  EXPECT_EQ(check(&previous, "mods/missing.jar"), "replace");
  EXPECT_EQ(check(&previous, "missing/deeper/x.jar"), "replace");
  // A file whose content still matches its recorded digest is the previous install's own, so it is
  // replaced. An edited file, or one with no digest, is kept.
  EXPECT_EQ(check(&previous, "mods/unchanged.jar"), "replace");
  EXPECT_EQ(check(&previous, "mods/upper.jar"), "replace");
  EXPECT_EQ(check(&previous, "mods/edited.jar"), "keep");
  EXPECT_EQ(check(&previous, "mods/untracked.jar"), "keep");
  // With no previous record, every existing file counts as the player's and is kept.
  EXPECT_EQ(check(nullptr, "mods/unchanged.jar"), "keep");
  EXPECT_EQ(check(&previous, "mods/folder.jar"), "Modpack path conflicts with an existing directory: mods/folder.jar");
}

}  // namespace
}  // namespace qv
