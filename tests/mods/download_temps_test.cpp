#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "mods/changes/content_lock.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;

// The content lock sweeps the hidden temporaries of gone downloads from the
// folders downloads land in, and nothing else: not a running launcher's, not
// other folders', not what stands behind a link, not a folder or link of the
// same name.
TEST(DownloadTemps, TheContentLockRemovesOnlyGoneDownloadsTemporariesInDownloadFolders) {
  ScratchGame scratch;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string hex(32, 'c');
  const auto temp = [&](const std::string& target, pid_t process) {
    return "." + target + "." + std::to_string(process) + "." + hex + ".tmp";
  };
  const std::string stale = temp("a.jar", gone);
  const std::string running = temp("a.jar", ::getppid());
  const std::string own = temp("a.jar", ::getpid());

  for (const char* folder : {"mods", "version_mods/1.20.1", "shaderpacks", "servers/paper-1.20.1/plugins"})
    scratch.write("game/" + std::string(folder) + "/" + stale, "partial");
  const std::map<std::string, std::string> kept = {
      {"mods/a.jar", "player's"},
      {"mods/" + running, "another launcher's"},
      {"mods/" + own, "this launcher's"},
      {"mods/sub/" + stale, "not a download folder"},
      {"saves/" + stale, "not a download folder"},
      {"config/" + stale, "not a download folder"},
      {temp("options.txt", gone), "not a download folder"},
      {"servers/not-a-server/plugins/" + stale, "no server's folder"},
      {"mods/" + temp("b.jar", gone) + "/inside", "a folder of that name"},
  };
  for (const auto& [path, text] : kept) scratch.write("game/" + path, text);
  scratch.link("game/mods/" + temp("c.jar", gone), scratch / "outside.jar");
  scratch.write("elsewhere/" + stale, "behind a link");
  scratch.link("game/resourcepacks", scratch / "elsewhere");

  ASSERT_TRUE(lock_game_content(scratch.game()));
  auto left = kept;
  left["mods/" + temp("c.jar", gone)] = "-> " + (scratch / "outside.jar").string();
  left["resourcepacks"] = "-> " + (scratch / "elsewhere").string();
  EXPECT_EQ(scratch.files("game"), left);
  EXPECT_EQ(scratch.read("elsewhere/" + stale), "behind a link");
}

}  // namespace
}  // namespace qv
