/*
 * Tests of the per-server folder under the game directory. They cover how server_status creates
 * and reports that folder, how the EULA file is read and accepted, and which files and folders are
 * refused as unsafe. They also cover how a JAR is installed without replacing an existing one,
 * which leftover temporary files are removed, and how the folder is passed to an opener. The
 * fixture owns a temporary tree with a game directory, the fixed id paper-1.21.4, and an event
 * recorder handed to status.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_server.h"
#include "platform/child_process.h"
#include "server/eula.h"
#include "server/server_folder.h"
#include "server/server_status.h"
#include "temp_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Turns a result into one comparable string: the error text, or the status JSON dump.
std::string text_of(const std::expected<ServerStatus, std::string>& status) {
  if (!status) return status.error();
  return server_status_json(*status).dump();
}

std::string text_of(const std::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

// Sorted, so comparisons do not depend on the order in which the directory is listed.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

class ServerFolderTest : public ::testing::Test {
 protected:
  testing::TempTree tree;
  const fs::path game = tree.dir("game");
  const fs::path folder = game / "servers" / "paper-1.21.4";

  test::EventRecorder events;

  std::expected<ServerStatus, std::string> status() { return server_status(game.string(), "paper-1.21.4", events); }
  std::expected<void, std::string> accept() { return server_accept_eula(game.string(), "paper-1.21.4"); }
};

TEST_F(ServerFolderTest, StatusCreatesTheFolderAndFollowsInstallAndEula) {
  // Status on a fresh game directory creates the server folder even though nothing is installed
  // yet.
  EXPECT_EQ(text_of(status()), R"({"installed":false,"eulaAccepted":false,"running":false})");
  EXPECT_TRUE(fs::is_directory(folder));
  // Accepting before a JAR exists is refused, and no eula.txt is written.
  EXPECT_EQ(text_of(accept()), "Install the server first");
  EXPECT_FALSE(fs::exists(folder / "eula.txt"));

  // A 100000-byte body with the signature is enough to count as installed.
  test::write_file(folder / "server.jar", test::jar_body(100000));
  test::write_file(folder / "eula.txt", "#By changing the setting below to TRUE you are indicating your agreement.\n"
                                        "eula=false\n");
  EXPECT_EQ(text_of(status()), R"({"installed":true,"eulaAccepted":false,"running":false})");
  EXPECT_EQ(text_of(accept()), "ok");
  // A refusing file is replaced whole by the accepting text, and its earlier comment line is
  // dropped.
  EXPECT_EQ(test::read_file(folder / "eula.txt"), "# Accepted in Quorvane by the server owner\neula=true\n");
  EXPECT_EQ(text_of(status()), R"({"installed":true,"eulaAccepted":true,"running":false})");

  // An accepting file is left as the owner wrote it.
  test::write_file(folder / "eula.txt", "eula=true\r\n#mine");
  EXPECT_EQ(text_of(accept()), "ok");
  EXPECT_EQ(test::read_file(folder / "eula.txt"), "eula=true\r\n#mine");
}

TEST(EulaLines, OnlyAnExactTrimmedLineAccepts) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  // Read from the rows: ASCII and Unicode spaces and CRLF around the line are trimmed. The key and
  // value must be lowercase with no spaces around '='. A commented line does not count, and empty
  // text and extra characters after true are refused.
  const Case cases[] = {
      {"eula=true", true},          {"#note\neula=true\n", true}, {"  eula=true \r\n", true},
      {"\u3000eula=true\u00a0", true}, {"eula=false\n", false},   {"eula=TRUE\n", false},
      {"eula = true\n", false},     {"#eula=true\n", false},      {"", false},
      {"eula=truex\n", false},
  };
  for (const auto& [text, accepted] : cases) EXPECT_EQ(eula_line_accepted(text), accepted) << text;
}

TEST_F(ServerFolderTest, UnreadableOrUnsafeFilesFailInsteadOfCountingAsAbsent) {
  // Invalid UTF-8 after an accepting line makes status fail rather than read as not accepted.
  test::write_file(folder / "eula.txt", "eula=true\n\xff\xfe");
  EXPECT_EQ(text_of(status()), "stream did not contain valid UTF-8");
  test::write_file(folder / "server.jar", test::jar_body(100000));
  EXPECT_EQ(text_of(accept()), "stream did not contain valid UTF-8");

  fs::remove(folder / "eula.txt");
  const fs::path elsewhere = tree.file("elsewhere.txt");
  // A symlinked eula.txt is refused, and the read after it confirms that the link target still
  // holds its original content.
  fs::create_symlink(elsewhere, folder / "eula.txt");
  EXPECT_EQ(text_of(accept()), "Unsafe server file");
  EXPECT_EQ(test::read_file(elsewhere), "x");

  fs::remove(folder / "server.jar");
  // A symlinked server.jar, a directory and a FIFO under that name are each refused rather than
  // treated as not installed.
  fs::create_symlink(tree.file("real.jar"), folder / "server.jar");
  EXPECT_EQ(text_of(status()), "Unsafe server file");
  fs::remove(folder / "server.jar");
  fs::create_directory(folder / "server.jar");
  EXPECT_EQ(text_of(status()), "Unsafe server file");
  fs::remove(folder / "server.jar");
  ASSERT_EQ(::mkfifo((folder / "server.jar").c_str(), 0644), 0);
  EXPECT_EQ(text_of(status()), "Unsafe server file");
}

TEST_F(ServerFolderTest, FolderRulesRefuseLinksAndAStartNeverCreates) {
  auto dir_text = [&](bool create) {
    auto found = server_dir(game.string(), "paper-1.21.4", create);
    return found ? found->path.string() : found.error();
  };
  // With create false nothing is made: the missing servers directory is reported with the OS error
  // and is still absent afterwards.
  EXPECT_EQ(dir_text(false), "Storage error: Failed to inspect directory " + (game / "servers").string() +
                                 ": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(game / "servers"));
  EXPECT_EQ(dir_text(true), folder.string());

  fs::remove(folder);
  // The folder is swapped for a link to a directory outside the game directory. Both server_dir
  // and status refuse it, and nothing is written through the link.
  fs::create_directory_symlink(tree.dir("outside"), folder);
  EXPECT_EQ(dir_text(true), "Storage error: Directory is not a regular directory: " + folder.string());
  EXPECT_EQ(text_of(status()), "Storage error: Directory is not a regular directory: " + folder.string());
  EXPECT_TRUE(fs::is_empty(tree.root() / "outside"));

  // A relative game directory is refused with a storage error before any path is used.
  EXPECT_EQ(text_of(server_status("relative/game", "paper-1.21.4", events)),
            "Storage error: Папка игры должна быть абсолютным путём, не корнем диска и не содержать '..'");
}

TEST_F(ServerFolderTest, JarGoesInThroughASyncedTemporaryFileAndNeverReplaces) {
  auto opened = server_dir(game.string(), "paper-1.21.4", true);
  ASSERT_TRUE(opened) << opened.error();
  const std::string jar = test::jar_body(150000);
  // The install works through the open folder descriptor. Afterwards only server.jar is present,
  // with no temporary file left behind.
  EXPECT_EQ(text_of(install_server_jar(opened->fd.get(), jar)), "ok");
  EXPECT_EQ(test::read_file(folder / "server.jar"), jar);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"server.jar"});

  // A second install is refused, and the first JAR stays unchanged.
  EXPECT_EQ(text_of(install_server_jar(opened->fd.get(), test::jar_body(200000))),
            "Server already installed. Remove or back up server.jar before replacing it.");
  EXPECT_EQ(test::read_file(folder / "server.jar"), jar);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"server.jar"});
}

TEST_F(ServerFolderTest, TemporaryFilesOfKilledInstallsGoBeforeTheNextInstall) {
  // Runs a short child and waits for it, to get the pid of a process that no longer runs.
  auto gone = spawn_child(ChildCommand{.program = "/bin/true", .args = {}, .working_dir = {}});
  ASSERT_TRUE(gone);
  ASSERT_TRUE(wait_child(gone->pid));
  const std::string id(32, 'a');
  // Temporary names carry a pid and a 32-character id. The file of the gone pid is removed by the
  // next install, the one of this running process is kept, and a name without a pid is kept.
  const std::string of_gone = ".server.jar." + std::to_string(gone->pid) + "." + id + ".tmp";
  const std::string of_running = ".server.jar." + std::to_string(::getpid()) + "." + id + ".tmp";
  test::write_file(folder / of_gone, "PK half a JAR");
  test::write_file(folder / of_running, "PK being written");
  // Nothing tells whose this is: kept.
  test::write_file(folder / ".server-0b5c6f54-3a8e-4c43-9d2c-5e3f4f1d2a10.tmp", "PK older");

  auto opened = server_dir(game.string(), "paper-1.21.4", true);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(text_of(install_server_jar(opened->fd.get(), test::jar_body(100000))), "ok");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{".server-0b5c6f54-3a8e-4c43-9d2c-5e3f4f1d2a10.tmp",
                                                         of_running, "server.jar"}));
}

TEST_F(ServerFolderTest, OpenFolderHandsTheFolderToTheOpener) {
  // Records each URI instead of opening it.
  struct Recorder : Opener {
    std::vector<std::string> opened;
    std::expected<void, std::string> open_uri(const std::string& uri) override {
      opened.push_back(uri);
      return {};
    }
  } opener;
  EXPECT_EQ(text_of(server_open_folder(game.string(), "paper-1.21.4", opener)), "ok");
  EXPECT_EQ(opener.opened, std::vector<std::string>{"file://" + folder.string()});
}

}  // namespace
}  // namespace qv
