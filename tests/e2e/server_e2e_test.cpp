/*
 * Runs Minecraft server commands from scripts of steps through qv-invoke, with HTTPS sent to a
 * test internet and a temporary tree as home. One test lists versions and installs servers from
 * Paper and Purpur. Others drive a fake server JAR through EULA acceptance, start, console output,
 * stop and exit. Others check the .quorvane-server.pid record a start leaves in the server folder,
 * which a later launcher reads to find a running server or to refuse a bad record. One kills
 * installs at random points and checks that the next install clears their partial JARs.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "fake_server.h"
#include "net/body_parts.h"
#include "platform/child_process.h"
#include "platform/process_mark.h"
#include "qv_invoke_run.h"
#include "temp_tree.h"
#include "test_internet.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::command;
using test::InvokeRun;
using test::ok;
using test::refused;
using test::wait_answers;
using test::Route;

const std::string kAcceptedEula = "# Accepted in Quorvane by the server owner\neula=true\n";

// A script step that waits until count events of that name have arrived, with a timeout of 90.
Json wait_event(const std::string& name, int count) {
  return Json{{"wait", name}, {"count", count}, {"timeout", 90}};
}

// Each payload needs a string "line" field; at() throws if it is missing.
std::vector<std::string> lines_of(const std::vector<Json>& payloads) {
  std::vector<std::string> lines;
  for (const Json& payload : payloads) lines.push_back(payload.at("line").get<std::string>());
  return lines;
}

class ServerE2E : public ::testing::Test {
 protected:
  test::TestInternet internet;
  testing::TempTree tree;
  const fs::path game = tree.dir("game");

  // Arguments shared by most server commands. server_stop takes only serverId.
  Json server(const std::string& id) const { return Json{{"gameDir", game.string()}, {"serverId", id}}; }
  Json start(const std::string& id) const {
    Json args = server(id);
    // The fake server echoes its JVM flags, so this 1024 is what shows up as -Xms1024M -Xmx1024M
    // in the log.
    args["ramMb"] = 1024;
    return command("server_start", args);
  }
  Json status(bool installed, bool eula, bool running) const {
    return Json{{"installed", installed}, {"eulaAccepted", eula}, {"running", running}};
  }

  // Runs the steps as one qv-invoke script, its HTTPS sent to the test internet.
  InvokeRun run(const std::vector<Json>& steps) const {
    std::vector<std::string> options = test::test_internet_options(internet);
    // Test-internet options first, then the timeout, then the steps file and the tree's home
    // environment.
    options.insert(options.end(), {"--timeout", "200"});
    return test::run_qv_script(QV_INVOKE_PATH, tree.root() / "steps.jsonl", steps, std::move(options),
                               test::home_environment(tree.root()));
  }
};

TEST_F(ServerE2E, CataloguesAndInstallsThroughTheDispatcher) {
  // Paper lists versions grouped by release; the launcher is expected to flatten them newest first
  // and drop release candidates: 1.21.6, 1.21.10, 1.21.9-rc1 and 1.20.6 become 1.21.10, 1.21.6,
  // 1.20.6.
  internet.route("https://fill.papermc.io/v3/projects/paper",
                 Route::text(R"({"project":{"id":"paper","name":"Paper"},)"
                             R"("versions":{"1.21":["1.21.6","1.21.10","1.21.9-rc1"],"1.20":["1.20.6"]}})"));
  internet.route("https://api.purpurmc.org/v2/purpur/",
                 Route::text(R"({"project":"purpur","metadata":{"current":"1.21.8"},"versions":["1.20.6","1.21.8"]})"));
  const std::string paper_jar = test::jar_body(180000);
  // The build fixture's download address and sha256 are rewritten to match this generated JAR, so
  // the install can verify what it downloads.
  const std::string digest = net::digest_hex(net::DigestKind::Sha256, paper_jar);
  Json build = Json::parse(test::read_file(std::string(QV_FIXTURES_DIR) + "/paper/v3/projects_paper_1_21_6_builds_46.json"));
  build["downloads"]["server:default"]["url"] = "https://fill-data.papermc.io/v1/objects/" + digest + "/paper.jar";
  build["downloads"]["server:default"]["checksums"]["sha256"] = digest;
  internet.route("https://fill.papermc.io/v3/projects/paper/versions/1.21.6/builds",
                 Route::text(Json::array({build}).dump()));
  internet.route("https://fill-data.papermc.io/v1/objects/" + digest + "/paper.jar", Route::text(paper_jar));
  const std::string purpur_jar = test::jar_body(120000);
  internet.route("https://api.purpurmc.org/v2/purpur/1.21.8/latest/download", Route::text(purpur_jar));

  const InvokeRun result = run({
      command("server_versions", {{"platform", "paper"}}), wait_answers(),
      command("server_versions", {{"platform", "purpur"}}), wait_answers(),
      command("server_versions", {{"platform", "spigot"}}), wait_answers(),
      command("server_install", server("paper-1.21.6")), wait_answers(),
      command("server_install", server("purpur-1.21.8")), wait_answers(),
      command("server_install", server("spigot-1.21.8")), wait_answers(),
      command("server_import", server("spigot-1.21.8")), wait_answers(),
      command("server_status", server("paper-1.21.6")), wait_answers(),
  });
  // One refusal among the answers is enough to make the whole script exit with 1.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.answers(),
            (std::vector<Json>{
                ok("server_versions", {"1.21.10", "1.21.6", "1.20.6"}),
                ok("server_versions", {"1.21.8", "1.20.6"}),
                ok("server_versions", Json::array()),
                ok("server_install"),
                ok("server_install"),
                refused("server_install", "Build Spigot or CraftBukkit with BuildTools, then import its JAR"),
                ok("server_import", false),
                ok("server_status", status(true, false, false)),
            }));
  EXPECT_EQ(test::read_file(game / "servers/paper-1.21.6/server.jar"), paper_jar);
  EXPECT_EQ(test::read_file(game / "servers/purpur-1.21.8/server.jar"), purpur_jar);
  // The refused Spigot install must not even create its folder; the import after it answers false.
  EXPECT_FALSE(fs::exists(game / "servers/spigot-1.21.8"));
}

TEST_F(ServerE2E, FakeServerConsoleReachesThePageAndStopsOnCommand) {
  const fs::path folder = game / "servers" / "spigot-1.18.2";
  test::write_file(folder / "server.jar", test::fake_server_jar());
  // Starting before acceptance is refused; server_accept_eula replaces the whole file with
  // kAcceptedEula.
  test::write_file(folder / "eula.txt", "#By changing the setting below to TRUE you agree.\neula=false\n");

  const InvokeRun result = run({
      command("server_status", server("spigot-1.18.2")), wait_answers(),
      start("spigot-1.18.2"), wait_answers(),
      command("server_accept_eula", server("spigot-1.18.2")), wait_answers(),
      start("spigot-1.18.2"), wait_answers(),
      start("spigot-1.18.2"), wait_answers(),
      command("server_status", server("spigot-1.18.2")), wait_answers(),
      wait_event("server-log", 6),
      command("server_stop", {{"serverId", "spigot-1.18.2"}}), wait_answers(),
      wait_event("server-exit", 1),
      command("server_status", server("spigot-1.18.2")), wait_answers(),
      command("server_stop", {{"serverId", "spigot-1.18.2"}}), wait_answers(),
  });
  EXPECT_EQ(result.answers(),
            (std::vector<Json>{
                ok("server_status", status(true, false, false)),
                refused("server_start", "Accept the Minecraft EULA before starting the server"),
                ok("server_accept_eula"),
                ok("server_start"),
                refused("server_start", "A server is already running"),
                ok("server_status", status(true, true, true)),
                ok("server_stop"),
                ok("server_status", status(true, true, false)),
                refused("server_stop", "Server is not running"),
            }));
  EXPECT_EQ(test::read_file(folder / "eula.txt"), kAcceptedEula);
  EXPECT_EQ(result.events("server-exit"), (std::vector<Json>{{{"serverId", "spigot-1.18.2"}, {"code", 0}}}));
  const std::vector<Json> logs = result.events("server-log");
  for (const Json& payload : logs) EXPECT_EQ(payload.at("serverId"), "spigot-1.18.2");
  const std::vector<std::string> lines = lines_of(logs);
  // Each expected line must appear somewhere among the log lines, whatever its position. The jvm
  // line shows ramMb, and the folder line shows the server ran in its own folder.
  for (const std::string& expected :
       {std::string("Starting fake server"), std::string("jvm: -Xms1024M -Xmx1024M"), std::string("args: nogui"),
        "folder: " + folder.string(), std::string("warning on the error stream"),
        std::string("Done! For help, type \"help\"")})
    EXPECT_NE(std::ranges::find(lines, expected), lines.end()) << expected;
}

TEST_F(ServerE2E, AStopToAConsoleThatClosedFailsAndTheLauncherLivesOn) {
  const fs::path folder = game / "servers" / "craftbukkit-1.18.2";
  // In this mode the fake server closes its standard input after its output. Writing the stop
  // command then fails with EPIPE.
  test::write_file(folder / "server.jar", test::fake_server_jar("close-console"));
  test::write_file(folder / "eula.txt", kAcceptedEula);
  const Json stop = command("server_stop", {{"serverId", "craftbukkit-1.18.2"}});
  // Six lines, then "console closed" once standard input is gone.
  const InvokeRun result = run({start("craftbukkit-1.18.2"), wait_answers(), wait_event("server-log", 7), stop,
                                wait_answers(), wait_event("server-exit", 1)});
  // The stop is refused with the OS error, yet the launcher still reports the server's exit with
  // code 0.
  EXPECT_EQ(result.answers(), (std::vector<Json>{ok("server_start"),
                                                 refused("server_stop", "Broken pipe (os error 32)")}));
  EXPECT_EQ(result.events("server-exit"), (std::vector<Json>{{{"serverId", "craftbukkit-1.18.2"}, {"code", 0}}}));
}

// A record that no launcher wrote stays for the player to remove; until then
// no server starts.
TEST_F(ServerE2E, ARecordThatIsAFolderIsRefusedBeforeAnyServerStarts) {
  const std::string id = "spigot-1.18.2";
  const fs::path folder = game / "servers" / id;
  const fs::path record = folder / ".quorvane-server.pid";
  test::write_file(folder / "server.jar", test::fake_server_jar());
  test::write_file(folder / "eula.txt", kAcceptedEula);
  // A directory where the record file belongs.
  fs::create_directory(record);
  // The launcher's own Java 17 in the game directory is the one a start runs.
  const test::WatchedJava java(game / ".quorvane/java/java-17/bin/java");

  // The start is refused before any Java runs, and status still reads the server as not running.
  const InvokeRun refused_run = run({start(id), wait_answers(), command("server_status", server(id)), wait_answers()});
  EXPECT_EQ(refused_run.answers(),
            (std::vector<Json>{refused("server_start", "Server record is not a regular file: " + record.string()),
                               ok("server_status", status(true, true, false))}));
  EXPECT_FALSE(java.ran());
  // The launcher leaves the folder-shaped record where it is.
  EXPECT_TRUE(fs::is_directory(record));

  // Once the player has removed it, the same start goes ahead.
  fs::remove(record);
  const InvokeRun started = run({start(id), wait_answers(), command("server_stop", {{"serverId", id}}),
                                 wait_answers(), wait_event("server-exit", 1)});
  EXPECT_EQ(started.answers(), (std::vector<Json>{ok("server_start"), ok("server_stop")}));
  EXPECT_TRUE(java.ran());
}

// Names in directory order, which is unspecified; comparing them to a single-name vector only
// works when exactly one entry is present.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// How a killed install is cut short.
enum class KillPoint { AtRandom, AsItsJarIsWritten };

TEST_F(ServerE2E, InstallsKilledAtAnyPointLeaveNoTemporaryOfADeadProcessOnceTheNextRuns) {
  const std::string id = "purpur-1.21.8";
  const fs::path folder = game / "servers" / id;
  // An 8 MiB body gives the install enough download time to be killed part-way.
  internet.route("https://api.purpurmc.org/v2/purpur/1.21.8/latest/download", Route::text(test::jar_body(8 << 20)));
  std::vector<std::string> install = test::test_internet_options(internet);
  install.insert(install.end(), {"--timeout", "120", "server_install", server(id).dump()});
  ::setenv("HOME", tree.root().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (tree.root() / "data").c_str(), 1);

  // One whole install tells how long the random kills may wait.
  const auto begun = std::chrono::steady_clock::now();
  // This first install also creates the server folder, which inotify_add_watch needs to exist.
  ASSERT_EQ(test::run_qv_invoke(QV_INVOKE_PATH, install).status, 0);
  const auto whole = std::chrono::steady_clock::now() - begun;
  std::mt19937_64 random(std::random_device{}());
  // Random kills wait anywhere from zero up to one full install's length in microseconds, so they
  // land at any stage.
  std::uniform_int_distribution<std::int64_t> delay(0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());

  std::size_t left_behind = 0;
  for (int run = 0; run < 12; ++run) {
    // Even runs kill after a random delay, odd runs as soon as the install creates an entry in the
    // folder.
    const KillPoint point = run % 2 == 0 ? KillPoint::AtRandom : KillPoint::AsItsJarIsWritten;
    // Each run starts without a server.jar, so each run has a JAR to write.
    fs::remove(folder / "server.jar");
    UniqueFd created(::inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(created);
    ASSERT_GE(::inotify_add_watch(created.get(), folder.c_str(), IN_CREATE), 0);
    auto launcher = spawn_child(ChildCommand{.program = QV_INVOKE_PATH, .args = install, .working_dir = {}});
    ASSERT_TRUE(launcher) << launcher.error().text;
    if (point == KillPoint::AtRandom) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    } else {
      // Until something is created in the folder, or the install has ended by itself.
      pollfd watched[] = {{created.get(), POLLIN, 0}, {launcher->stdout_pipe.get(), POLLIN, 0}};
      // Also watching the launcher's stdout means an install that finishes without creating
      // anything does not hang the wait; a return of 0 is a 120 s timeout and fails.
      ASSERT_GT(::poll(watched, 2, 120'000), 0);
    }
    ::kill(launcher->pid, SIGKILL);
    // Reaping the child makes it truly dead before its leftovers are counted.
    ASSERT_TRUE(wait_child(launcher->pid));
    // Partial JARs are named with a .server.jar. prefix.
    for (const std::string& name : names_in(folder)) left_behind += name.starts_with(".server.jar.") ? 1 : 0;
  }
  // The kills did leave partial JARs behind.
  EXPECT_GT(left_behind, 0u);

  fs::remove(folder / "server.jar");
  ASSERT_EQ(test::run_qv_invoke(QV_INVOKE_PATH, install).status, 0);
  // After the clean install, the folder must hold only server.jar: every partial left by the dead
  // launchers has been removed.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"server.jar"});
}

// The launcher that started a server exits while the server runs (a Linux
// server has no console window of its own to be stopped from): the next
// launcher finds it in its folder's record.
class ServerAfterItsLauncherE2E : public ServerE2E {
 protected:
  const std::string id = "spigot-1.18.2";
  const fs::path folder = game / "servers" / id;
  // Filled once the first launcher has written its record; it lets TearDown find the server.
  std::optional<ProcessMark> server_process;

  // A server the test could not stop goes the hard way.
  void TearDown() override {
    // Only a server still running under this mark gets SIGKILL, so a process that has since taken
    // the same id is not hit.
    if (server_process && process_mark_is_running(*server_process)) ::kill(server_process->process, SIGKILL);
  }
};

TEST_F(ServerAfterItsLauncherE2E, TheNextLauncherSeesItRunningRefusesASecondJvmAndStopsItInOrder) {
  test::write_file(folder / "server.jar", test::fake_server_jar("world"));
  test::write_file(folder / "eula.txt", kAcceptedEula);
  // The script ends after six log lines, so this launcher exits while its server keeps running.
  const InvokeRun first = run({start(id), wait_answers(), wait_event("server-log", 6)});
  ASSERT_EQ(first.answers(), (std::vector<Json>{ok("server_start")}));
  // The record in the server folder is how the test, and the next launcher, identify the server
  // process.
  server_process = parse_process_mark(test::read_file(folder / ".quorvane-server.pid"));
  ASSERT_TRUE(server_process);
  // The first launcher is gone; its server runs on.
  ASSERT_TRUE(process_mark_is_running(*server_process));

  const Json stop = command("server_stop", {{"serverId", id}});
  const InvokeRun second = run({
      command("server_status", server(id)), wait_answers(),
      start(id), wait_answers(),
      stop, wait_answers(),
      wait_event("server-exit", 1),
      command("server_status", server(id)), wait_answers(),
      stop, wait_answers(),
  });
  // The second launcher reads the record, sees the server running, refuses a second JVM, and stops
  // it through the record.
  EXPECT_EQ(second.answers(), (std::vector<Json>{
                                  ok("server_status", status(true, true, true)),
                                  refused("server_start", "A server is already running"),
                                  ok("server_stop"),
                                  ok("server_status", status(true, true, false)),
                                  refused("server_stop", "Server is not running"),
                              }));
  // Only the launcher that started a server learns its exit code; its output
  // went to that launcher too.
  EXPECT_EQ(second.events("server-exit"), (std::vector<Json>{{{"serverId", id}, {"code", nullptr}}}));
  EXPECT_TRUE(second.events("server-log").empty());
  EXPECT_FALSE(process_mark_is_running(*server_process));
  // The orderly shutdown saved the world; no second server ever ran on it.
  EXPECT_EQ(test::read_file(folder / "world/saved.txt"), "saved");
  // A stopped server's record is removed.
  EXPECT_FALSE(fs::exists(folder / ".quorvane-server.pid"));
}

TEST_F(ServerAfterItsLauncherE2E, ARecordOfAnUnrelatedProcessNamesNoServerAndThatProcessIsLeftAlone) {
  test::write_file(folder / "server.jar", test::fake_server_jar());
  test::write_file(folder / "eula.txt", kAcceptedEula);
  // A process of the same user, running elsewhere, that the record names.
  auto unrelated = spawn_child(ChildCommand{.program = "/bin/sleep", .args = {"120"}, .working_dir = {}});
  ASSERT_TRUE(unrelated);
  // The record names a live process of the same user that is not a server from this folder.
  const ProcessMark unrelated_mark = *process_mark_of(unrelated->pid);
  test::write_file(folder / ".quorvane-server.pid", process_mark_text(unrelated_mark));

  const Json stop = command("server_stop", {{"serverId", id}});
  const InvokeRun result = run({
      stop, wait_answers(),
      start(id), wait_answers(),
      command("server_status", server(id)), wait_answers(),
      stop, wait_answers(),
      wait_event("server-exit", 1),
  });
  // The record's process does not count as the server: stop refuses, start replaces the record,
  // and the new server is stopped normally.
  EXPECT_EQ(result.answers(), (std::vector<Json>{
                                  refused("server_stop", "Server is not running"),
                                  ok("server_start"),
                                  ok("server_status", status(true, true, true)),
                                  ok("server_stop"),
                              }));
  EXPECT_EQ(result.events("server-exit"), (std::vector<Json>{{{"serverId", id}, {"code", 0}}}));
  EXPECT_FALSE(fs::exists(folder / ".quorvane-server.pid"));
  // Still running: it got no signal, and it ends on the one sent now.
  EXPECT_TRUE(process_mark_is_running(unrelated_mark));
  ::kill(unrelated->pid, SIGKILL);
  // wait_child gives a negative signal number for a process killed by a signal, here -SIGKILL.
  EXPECT_EQ(wait_child(unrelated->pid).value_or(0), -SIGKILL);
}

}  // namespace
}  // namespace qv
