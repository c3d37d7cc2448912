/*
 * These tests check four things. First, how a modpack's id, name and version come from its index,
 * its archive filename and an optional title. Second, which relative keys count as launcher
 * material. Third, that leftover install scratch is removed only when its name marks an ended or
 * earlier process. Fourth, that download progress sends a closing event that carries the byte
 * count. Each test builds its own input, with no shared state.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mods/install/content_progress.h"
#include "mods/install/install_scratch.h"
#include "mods/modpacks/modpack_plan.h"
#include "platform/process_mark.h"
#include "recording_sink.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;

TEST(ModpackIdentity, NameIdAndVersion) {
  // Each row gives the index versionId and name, the archive filename and the title, then the
  // expected id and name. The version is always expected to equal the index versionId.
  struct Case {
    std::string version_id, index_name, filename;
    std::optional<std::string> title;
    std::string id, name;
  };
  // A title is trimmed (" Title " gives "Title"). A blank title, or one equal to the versionId,
  // falls back to the index name, then to the versionId. An empty versionId takes the id from the
  // filename, where "pack.mrpack.mrpack" gives "pack".
  const Case cases[] = {
      {"1.2", "Pack", "p.mrpack", " Title ", "1.2", "Title"},
      {"1.2", "Pack", "p.mrpack", "  ", "1.2", "Pack"},
      {"1.2", "Pack", "p.mrpack", std::nullopt, "1.2", "Pack"},
      {"1.2", "Pack", "p.mrpack", "1.2", "1.2", "Pack"},
      {"1.2", "", "p.mrpack", "1.2", "1.2", "1.2"},
      {"", "Pack", "pack.mrpack.mrpack", std::nullopt, "pack", "Pack"},
  };
  for (const auto& c : cases) {
    ModrinthIndex index;
    index.version_id = c.version_id;
    index.name = c.index_name;
    // The parsed name is dereferenced directly, so every filename in the table must be a name
    // SafeName accepts.
    const auto identity = modpack_identity(index, *SafeName::parse(c.filename), c.title);
    EXPECT_EQ(identity.id, c.id) << c.filename;
    EXPECT_EQ(identity.name, c.name) << c.title.value_or("(none)");
    EXPECT_EQ(identity.version, c.version_id);
  }
}

// Accepted keys sit at fixed roots: the manifest only at the top, ".quorvane/", "versions/",
// "libraries/", "assets/", "servers/" subtrees, and "mods/.active_version" with either separator.
// Matching is case-sensitive, a bare "versions" or "servers" is refused, and so are near misses
// like ".quorvanex", a ".tmp" sibling or a nested ".active_version".
TEST(ModpackPlan, LauncherMaterial) {
  for (std::string_view key : {"installed_modpacks.json", ".quorvane/java/17/bin/java", "versions/1.20.1/1.20.1.json",
                               "libraries/a/b.jar", "assets/indexes/5.json", "versions//x.json", "mods/.active_version",
                               "mods\\.active_version", "servers/paper-1.20.1/server.jar", "servers/x/plugins/p.jar"})
    EXPECT_TRUE(is_launcher_material(key)) << key;
  for (std::string_view key : {"config/installed_modpacks.json", "mods/a.jar", "versions", ".quorvanex/a", "Versions/x",
                               "options.txt", "../installed_modpacks.json", "servers", "mods/.active_version.1.tmp",
                               "version_mods/A/.active_version", "mods/x/.active_version"})
    EXPECT_FALSE(is_launcher_material(key)) << key;
}

TEST(InstallScratch, StaleScratchOfGoneProcessesIsRemoved) {
  ScratchGame scratch;
  // A process that has ended: its id names no process now.
  const pid_t gone = ::fork();
  // The child leaves through _exit so it runs none of the test framework's exit handlers or
  // destructors.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // The bare id of this running process has no start time or boot part, yet the scratch under it
  // is expected to stay.
  const std::string own = std::to_string(::getpid());
  const std::string dead = std::to_string(gone);
  // A process mark joins the id, start ticks and boot identity; the same id with other ticks or
  // another boot counts as a different, earlier process.
  const ProcessMark self = this_process_mark();
  const std::string marked = process_mark_name(self, '-');
  // This process's id, but another start time or another boot: an earlier holder of the id.
  const std::string reused = process_mark_name({self.process, self.start_ticks + 1, self.boot}, '-');
  // A boot identity of 32 'e' characters stands for a boot other than the current one.
  const std::string rebooted = process_mark_name({self.process, self.start_ticks, std::string(32, 'e')}, '-');
  // Removed: dead-id downloads (".zip" for maps, ".mrpack" for modpacks), install and mod-sync
  // folders, and every reused or rebooted mark. Kept: a map download ending ".mrpack", a
  // non-numeric counter "x", a name below "player/" rather than at the root, and names under this
  // process's bare id or full mark.
  for (const std::string& name :
       {".quorvane-map-download-" + dead + "-12.zip", ".quorvane-modpack-download-" + dead + "-12.mrpack",
        ".quorvane-modpack-install-" + dead + "-12/files/mods/a.jar", ".quorvane-map-install-" + dead + "-1/world/x",
        ".quorvane-mod-sync-" + dead + "-12/rollback/a.jar", ".quorvane-mod-sync-" + own + "-12/next/a.jar",
        ".quorvane-modpack-download-" + own + "-12.mrpack", ".quorvane-map-download-" + dead + "-12.mrpack",
        ".quorvane-modpack-install-" + dead + "-x/a", "player/.quorvane-map-install-" + dead + "-1",
        ".quorvane-modpack-install-" + marked + "-5/a", ".quorvane-modpack-install-" + reused + "-5/a",
        ".quorvane-map-install-" + rebooted + "-5/a", ".quorvane-mod-sync-" + reused + "-5/rollback/a.jar",
        ".quorvane-map-download-" + marked + "-5.zip", ".quorvane-map-download-" + rebooted + "-5.zip"})
    scratch.write("game/" + name, "x");
  remove_stale_install_scratch(scratch.game_root());
  EXPECT_EQ(scratch.files("game"), (std::map<std::string, std::string>{
                                       {".quorvane-mod-sync-" + own + "-12/next/a.jar", "x"},
                                       {".quorvane-modpack-download-" + own + "-12.mrpack", "x"},
                                       {".quorvane-map-download-" + dead + "-12.mrpack", "x"},
                                       {".quorvane-modpack-install-" + dead + "-x/a", "x"},
                                       {"player/.quorvane-map-install-" + dead + "-1", "x"},
                                       {".quorvane-modpack-install-" + marked + "-5/a", "x"},
                                       {".quorvane-map-download-" + marked + "-5.zip", "x"},
                                   }));
  // The names this process makes carry its whole mark.
  EXPECT_EQ(scratch_staging_name(ScratchKind::Map, 5).text(), ".quorvane-map-install-" + marked + "-5");
}

// Both trackers write to one sink, so events arrive in call order. Events 0 to 2 are the announced
// download: start, the chunk reaching 10, and finish. Events 3 and 4 are the unannounced one.
TEST(DownloadProgress, ClosingEventCarriesTheCount) {
  test::RecordingSink sink;
  const ContentOperation operation{sink, "op", ContentType::Modpacks};
  const ContentProgress labels{.phase = "files", .message = "m", .files_done = 2, .files_total = 5, .current_file = "f"};
  DownloadProgress announced(operation, labels);
  announced.start(10);
  announced.after_chunk(10);
  announced.finish(10);
  DownloadProgress unannounced(operation, labels);
  unannounced.start(std::nullopt);
  unannounced.finish(7);
  const auto events = sink.payloads(kContentInstallProgressEvent);
  // The chunk that reaches the announced total emits an event, and finish still sends its own,
  // which gives five events in all.
  ASSERT_EQ(events.size(), 5u) << "reaching the announced length always sends";
  EXPECT_EQ(events[1]["downloadedBytes"], 10);
  EXPECT_EQ(events[2]["totalBytes"], 10);
  EXPECT_TRUE(events[3]["totalBytes"].is_null());
  // With no announced length, finish reports the final count 7 as both downloaded and total, and
  // keeps the file labels given at construction.
  EXPECT_EQ(events[4]["downloadedBytes"], 7);
  EXPECT_EQ(events[4]["totalBytes"], 7);
  EXPECT_EQ(events[4]["filesDone"], 2);
  EXPECT_EQ(events[4]["currentFile"], "f");
}

}  // namespace
}  // namespace qv
