/*
 * Tests of importing a JAR the user picks as a server, and of the identifier checks that every
 * server operation shares. The fixture's import helper runs server_import with a pick callback
 * that counts dialogs and returns the given path or none. It turns the result into "true", "false"
 * or the error text. Each test checks both the answer and what was, or was not, created under the
 * game directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_server.h"
#include "platform/opener.h"
#include "server/server_install.h"
#include "server/server_process.h"
#include "server/server_status.h"
#include "temp_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class ServerImportTest : public ::testing::Test {
 protected:
  testing::TempTree tree;
  const fs::path game = tree.dir("game");
  int dialogs_shown = 0;

  std::string import(std::string_view server_id, std::optional<fs::path> picked,
                      const ServerClientSettings& settings = {}) {
    auto pick = [&]() -> std::optional<std::string> {
      ++dialogs_shown;
      if (!picked) return std::nullopt;
      return picked->string();
    };
    auto imported = server_import(game.string(), server_id, pick, settings);
    if (!imported) return imported.error();
    // "false" is the answer for a cancelled pick; an error comes back as its text.
    return *imported ? "true" : "false";
  }
};

TEST_F(ServerImportTest, UserBuiltSpigotJarLandsInANewServerFolder) {
  const std::string jar = test::jar_body(100000);
  const fs::path built = tree.root() / "BuildTools" / "spigot-1.20.1.jar";
  test::write_file(built, jar);
  // The JAR is copied: the new folder holds only server.jar, and the picked file stays in place
  // and unchanged.
  EXPECT_EQ(import("spigot-1.20.1", built), "true");
  const fs::path folder = game / "servers" / "spigot-1.20.1";
  EXPECT_EQ(test::read_file(folder / "server.jar"), jar);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_EQ(test::read_file(built), jar);

  // Importing again is refused, and the first copy still counts as installed.
  EXPECT_EQ(import("spigot-1.20.1", built), "Server already installed. Remove or back up server.jar before replacing it.");
  test::EventRecorder events;
  auto status = server_status(game.string(), "spigot-1.20.1", events);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->installed);
}

TEST_F(ServerImportTest, CancelledDialogCreatesNothing) {
  EXPECT_EQ(import("craftbukkit-1.8.8", std::nullopt), "false");
  EXPECT_EQ(dialogs_shown, 1);
  // A cancelled pick shows the dialog once and leaves the game directory untouched.
  EXPECT_TRUE(fs::is_empty(game));
}

TEST_F(ServerImportTest, PickedFilesThatAreNoServerJarAreRefusedBeforeTheGameDirectory) {
  const std::string not_regular = "Select a regular server JAR under 160 MB";
  test::write_file(tree.root() / "small.jar", test::jar_body(99999));
  test::write_file(tree.root() / "big.jar", test::jar_body(300001));
  test::write_file(tree.root() / "fits.jar", test::jar_body(300000));
  test::write_file(tree.root() / "text.jar", std::string(150000, 'x'));
  fs::create_symlink(tree.root() / "fits.jar", tree.root() / "link.jar");
  fs::create_directory(tree.root() / "folder.jar");
  const ServerClientSettings small_cap{.jar_max_bytes = 300000};
  struct Case {
    std::string name;
    std::string expected;
  };
  // With the cap set to 300000, 99999 bytes is under the minimum and 300001 is over the cap. A
  // link and a directory get the same refusal, a missing file gives the OS error, and a body
  // without the signature is not a JAR.
  const Case cases[] = {
      {"small.jar", not_regular},
      {"big.jar", not_regular},
      {"link.jar", not_regular},
      {"folder.jar", not_regular},
      {"missing.jar", "No such file or directory (os error 2)"},
      {"text.jar", "Selected file is not a JAR"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(import("spigot-1.20.1", tree.root() / name, small_cap), expected) << name;
    // Every refusal comes before anything is made in the game directory.
    EXPECT_TRUE(fs::is_empty(game)) << name;
  }
  // Exactly 300000 bytes is accepted, so the cap is inclusive.
  EXPECT_EQ(import("spigot-1.20.1", tree.root() / "fits.jar", small_cap), "true");
}

TEST_F(ServerImportTest, DownloadPlatformsAreNotImportedAndImportPlatformsNotDownloaded) {
  // Paper and Purpur are refused before the dialog opens, as dialogs_shown staying 0 confirms.
  EXPECT_EQ(import("paper-1.21.4", tree.file("x.jar")), "Use the official download for Paper or Purpur");
  EXPECT_EQ(import("purpur-1.21.4", tree.file("x.jar")), "Use the official download for Paper or Purpur");
  EXPECT_EQ(dialogs_shown, 0);
  // Spigot has no download and points to importing its JAR instead; nothing is created.
  auto installed = server_install(game.string(), "spigot-1.20.1");
  EXPECT_EQ(installed ? "ok" : installed.error(), "Build Spigot or CraftBukkit with BuildTools, then import its JAR");
  EXPECT_TRUE(fs::is_empty(game));
}

// Identifiers outside the rules are refused by every server operation before
// anything below the game directory is looked at or made.
TEST_F(ServerImportTest, RefusedIdentifiersNeverTouchTheDisk) {
  struct NoOpener : Opener {
    std::expected<void, std::string> open_uri(const std::string&) override { return {}; }
  } opener;
  test::EventRecorder events;
  // provide_java returns an empty path and should never be reached, since every identifier here is
  // refused first.
  const ServerStartServices services{.events = events,
                                     .provide_java = [](const fs::path&, std::uint32_t) { return Result<std::string>(""); }};
  auto text = [](const auto& result) { return result ? std::string("accepted") : result.error(); };
  // The ids cover a pre-release, an unknown platform, uppercase, an empty version, path traversal
  // and a 41-digit version. The last one is built with an explicit length of 11 so that its
  // embedded NUL is kept.
  for (const std::string& id : std::vector<std::string>{"paper-1.21-rc1", "forge-1.20.1", "PAPER-1.21", "paper-", "spigot-../../x", "../servers",
                         "paper-1.21/../../x", "paper-" + std::string(41, '1'), std::string("paper-1.2\0x", 11)}) {
    const std::string dir = game.string();
    // All seven operations give the same refusal, including server_stop, which takes no game
    // directory.
    for (const std::string& answer :
         {text(server_status(dir, id, events)), text(server_accept_eula(dir, id)), text(server_open_folder(dir, id, opener)),
          text(server_install(dir, id)), text(server_import(dir, id, [] { return std::optional<std::string>(); })),
          text(server_start(dir, id, 2048, services)), text(server_stop(id))})
      EXPECT_EQ(answer, "Invalid server identifier") << id;
    EXPECT_TRUE(fs::is_empty(game)) << id;
  }
}

}  // namespace
}  // namespace qv
