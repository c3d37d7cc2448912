/*
 * Tests the server launch path: the RAM bound, log forwarding, console writes, and starting,
 * stopping and inspecting servers in a temporary game folder. ServerStartTest puts fake server
 * jars under servers/<id>, records every event the launcher sends, and supplies Java through a
 * callback that notes each major version asked for. Tests wait for "server-exit" events to know
 * that a server has ended and left the registry. A ".quorvane-server.pid" record in the server
 * folder carries a process mark, and its tests check how stale, foreign or malformed records
 * change status, start and stop.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_server.h"
#include "fs/dir_ops.h"
#include "platform/child_process.h"
#include "platform/process_mark.h"
#include "platform/system_memory.h"
#include "server/eula.h"
#include "server/server_console.h"
#include "server/server_process.h"
#include "server/server_registry.h"
#include "server/server_status.h"
#include "temp_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The launcher ignores SIGPIPE; so does this test program, which writes to
// consoles that have gone.
const auto previous_sigpipe = std::signal(SIGPIPE, SIG_IGN);

// Generous: a loaded machine may take long to start a JVM.
constexpr auto kServerPatience = 60s;

// Flattens a void result into "ok" or its error text, so each outcome can be compared as a single
// string.
std::string text_of(const std::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

// Takes the "line" field of each server-log payload in recorded order; at() throws if a payload
// has none.
std::vector<std::string> lines_of(const std::vector<Json>& payloads) {
  std::vector<std::string> lines;
  for (const Json& payload : payloads) lines.push_back(payload.at("line").get<std::string>());
  return lines;
}

TEST(ServerMemory, BoundIsTotalLessReserveWithinLimits) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  struct Case {
    std::optional<std::uint64_t> total;
    std::uint64_t bound;
  };
  // The cases trace the rule: total memory less 512 MiB, counted in whole MiB and kept within
  // 1024..262144. For example, 1537 MiB gives 1025, 8192 MiB plus MiB−1 bytes still gives 7680
  // because the partial MiB is dropped, 300000 MiB is capped at 262144, and an unknown total gives
  // 7680.
  const Case cases[] = {{8192 * MiB, 7680},  {8192 * MiB + MiB - 1, 7680}, {1024 * MiB, 1024}, {0, 1024},
                        {1536 * MiB, 1024},  {1537 * MiB, 1025},           {300000 * MiB, 262144},
                        {std::nullopt, 7680}};
  for (const auto& [total, bound] : cases)
    EXPECT_EQ(server_memory_bound_mb(total), bound) << (total ? std::to_string(*total) : "unknown");
}

// Owns both ends of a pipe; O_CLOEXEC keeps them out of programs that later tests exec.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

// The write end moves into the writer thread, so it closes once the bytes are written and the
// reader sees end of stream. Writing on another thread also keeps a large input from blocking
// before anything reads.
std::vector<std::string> forwarded(std::string_view bytes) {
  Pipe pipe;
  std::thread writer([&, fd = std::move(pipe.write_end)] { (void)write_all(fd.get(), bytes); });
  test::EventRecorder events;
  forward_server_log(events, "paper-1.21.4", std::move(pipe.read_end));
  writer.join();
  // Every forwarded line must carry the server id passed in.
  for (const Json& payload : events.payloads("server-log")) EXPECT_EQ(payload.at("serverId"), "paper-1.21.4");
  return lines_of(events.payloads("server-log"));
}

TEST(ServerLog, LinesLoseTheirEndsAndABadLineEndsTheStream) {
  const std::string long_line(20000, 'l');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CRLF and LF both end a line, an empty line is kept and a last line without a newline is still
  // sent. Only the CR before LF is dropped ("kept\r\r\n" keeps one "\r"). 20000-byte lines arrive
  // whole and multi-byte UTF-8 passes. A line with an invalid byte stops forwarding, so "after" is
  // lost. Empty input gives no lines.
  const Case cases[] = {
      {"one\r\ntwo\n\nthree", {"one", "two", "", "three"}},
      {"kept\r\r\n", {"kept\r"}},
      {long_line + "\n" + long_line, {long_line, long_line}},
      {"Привет, мир\n", {"Привет, мир"}},
      {"before\nbad \xff line\nafter\n", {"before"}},
      {"", {}},
  };
  // substr keeps failure messages short for the long-line case.
  for (const auto& [bytes, lines] : cases) EXPECT_EQ(forwarded(bytes), lines) << bytes.substr(0, 40);
}

// Fills a non-blocking pipe until a write fails with EAGAIN, so the console has no room.
// write_to_console must then report the OS error after its 200 ms rather than block; the 5 s bound
// leaves slack for a loaded machine.
TEST(ServerConsole, AConsoleThatTakesNothingFailsInsteadOfHanging) {
  Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.write_end.get(), F_SETFL, O_NONBLOCK), 0);
  const std::string filler(65536, 'f');
  while (::write(pipe.write_end.get(), filler.data(), filler.size()) > 0) {
  }
  RunningServer full(std::move(pipe.write_end));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(text_of(write_to_console(full, "stop\n", 200ms)), "Resource temporarily unavailable (os error 11)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // With no reader left the write fails with EPIPE (32); SIGPIPE is ignored above, so the test
  // survives to see the error.
  Pipe gone;
  gone.read_end.reset();
  RunningServer ended(std::move(gone.write_end));
  EXPECT_EQ(text_of(write_to_console(ended, "stop\n", 200ms)), "Broken pipe (os error 32)");
}

class ServerStartTest : public ::testing::Test {
 protected:
  testing::TempTree tree;
  const fs::path game = tree.dir("game");
  // Never destroyed: a server's output readers may still be finishing when the test ends.
  test::EventRecorder& events = *new test::EventRecorder;
  std::vector<std::uint32_t> java_majors;
  // Checks that Java is sought for this game folder, notes each major version asked for, and
  // answers with the system Java; tests replace it to fail or to block.
  ProvideJava java = [this](const fs::path& game_dir, std::uint32_t major) -> Result<std::string> {
    EXPECT_EQ(game_dir, game);
    java_majors.push_back(major);
    return test::system_java();
  };

  // A start needs server.jar in servers/<id>; accept also writes the EULA acceptance beside it.
  void install(const std::string& id, const std::string& jar, bool accept) {
    test::write_file(game / "servers" / id / "server.jar", jar);
    if (accept) test::write_file(game / "servers" / id / "eula.txt", eula_acceptance_text);
  }
  // 1024 MB is the lowest RAM a start takes; 1023 is refused below.
  std::string start(const std::string& id, std::uint32_t ram_mb = 1024) {
    return text_of(server_start(game.string(), id, ram_mb, {.events = events, .provide_java = java}));
  }
  // Waits for the running server to end; the registry then no longer holds it.
  void await_exit(std::size_t exits = 1) {
    ASSERT_TRUE(events.wait_for("server-exit", exits, kServerPatience));
  }
};

// Each step removes one refusal so the next shows. The order is: a missing servers folder, no jar,
// no EULA or eula=false, RAM outside 1024..bound, then Java. java_majors stays empty, so Java is
// not sought until every earlier check passes.
TEST_F(ServerStartTest, RefusalsComeInTheirOrder) {
  const std::uint64_t bound = server_memory_bound_mb(total_physical_memory());
  const std::string ram_text = "Server RAM must be 1024–" + std::to_string(bound) + " MB";
  EXPECT_EQ(start("paper-1.21.4", 1),
            "Storage error: Failed to inspect directory " + (game / "servers").string() +
                ": No such file or directory (os error 2)");
  // The refused start must create nothing in the game folder.
  EXPECT_TRUE(fs::is_empty(game));
  fs::create_directories(game / "servers" / "paper-1.21.4");
  EXPECT_EQ(start("paper-1.21.4", 1), "Install the server first");
  install("paper-1.21.4", test::jar_body(100000), false);
  EXPECT_EQ(start("paper-1.21.4", 1), "Accept the Minecraft EULA before starting the server");
  test::write_file(game / "servers" / "paper-1.21.4" / "eula.txt", "eula=false\n");
  EXPECT_EQ(start("paper-1.21.4", 1), "Accept the Minecraft EULA before starting the server");
  test::write_file(game / "servers" / "paper-1.21.4" / "eula.txt", eula_acceptance_text);
  EXPECT_EQ(start("paper-1.21.4", 1023), ram_text);
  EXPECT_EQ(start("paper-1.21.4", static_cast<std::uint32_t>(bound + 1)), ram_text);
  EXPECT_TRUE(java_majors.empty());

  java = [](const fs::path&, std::uint32_t) -> Result<std::string> {
    return fail(AppError::java_not_found("Java 21 is missing"));
  };
  EXPECT_EQ(start("paper-1.21.4"), "Java not found: Java 21 is missing");
  // A failed Java lookup leaves nothing registered.
  EXPECT_FALSE(server_registered("paper-1.21.4"));
}

// java_asked signals that the first start is blocked in the Java callback, and release lets it go.
// Meanwhile a start of a different id is refused, so a single starting flag covers all servers.
TEST_F(ServerStartTest, ASecondStartWhileOneWaitsForJavaIsRefused) {
  install("paper-1.21.4", test::jar_body(100000), true);
  std::promise<void> java_asked;
  std::promise<void> release;
  java = [&](const fs::path&, std::uint32_t) -> Result<std::string> {
    java_asked.set_value();
    release.get_future().wait();
    return fail(AppError::java_not_found("no Java here"));
  };
  auto first = std::async(std::launch::async, [&] { return start("paper-1.21.4"); });
  java_asked.get_future().wait();
  EXPECT_EQ(start("purpur-1.20.1"), "A server is already starting");
  release.set_value();
  EXPECT_EQ(first.get(), "Java not found: no Java here");
  // The flag went with the first start.
  EXPECT_NE(start("purpur-1.20.1"), "A server is already starting");
}

// Asking for 1536 MB for spigot-1.18.2 makes the start seek Java 17, and the fake server echoes
// -Xms1024M -Xmx1536M: a fixed minimum and the requested maximum. While it runs, starting another
// id is refused.
TEST_F(ServerStartTest, FakeServerRunsWithItsConsoleUntilStopped) {
  install("spigot-1.18.2", test::fake_server_jar(), true);
  install("paper-1.20.4", test::fake_server_jar(), true);
  ASSERT_EQ(start("spigot-1.18.2", 1536), "ok");
  EXPECT_EQ(java_majors, std::vector<std::uint32_t>{17});
  auto status = server_status(game.string(), "spigot-1.18.2", events);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->running);
  EXPECT_EQ(start("paper-1.20.4"), "A server is already running");

  // Six lines means the startup output has arrived before the stop is sent.
  ASSERT_TRUE(events.wait_for("server-log", 6, kServerPatience));
  EXPECT_EQ(text_of(server_stop("paper-1.20.4")), "Server is not running");
  // Stopping the running server makes it exit with code 0, and its registry entry goes with it.
  EXPECT_EQ(text_of(server_stop("spigot-1.18.2")), "ok");
  await_exit();
  EXPECT_EQ(events.payloads("server-exit"), (std::vector<Json>{{{"serverId", "spigot-1.18.2"}, {"code", 0}}}));
  EXPECT_FALSE(server_registered("spigot-1.18.2"));
  EXPECT_EQ(text_of(server_stop("spigot-1.18.2")), "Server is not running");

  // The readers may still be draining when the exit is reported.
  ASSERT_TRUE(events.wait_for("server-log", 7, kServerPatience));
  // Lines are found by presence, not position, because they come through more than one reader,
  // including the error stream.
  const std::vector<std::string> lines = lines_of(events.payloads("server-log"));
  const fs::path folder = game / "servers" / "spigot-1.18.2";
  for (const std::string& expected :
       {std::string("Starting fake server"), std::string("jvm: -Xms1024M -Xmx1536M"), std::string("args: nogui"),
        "folder: " + folder.string(), std::string("warning on the error stream"), std::string("Stopping the server")})
    EXPECT_NE(std::ranges::find(lines, expected), lines.end()) << expected;
}

// In "crash" mode the fake server exits by itself with code 7. The wrapping sink looks at the
// registry at the moment the exit is emitted, which proves that unregistering comes first.
TEST_F(ServerStartTest, AServerThatEndsByItselfIsUnregisteredBeforeItsExitIsSent) {
  install("spigot-1.18.2", test::fake_server_jar("crash"), true);
  struct StatusAtExit final : EventSink {
    test::EventRecorder& next;
    explicit StatusAtExit(test::EventRecorder& events) : next(events) {}
    void emit(std::string_view name, const Json& payload) override {
      if (name == "server-exit") registered_at_exit = server_registered(payload.at("serverId").get<std::string>());
      next.emit(name, payload);
    }
    // Starts true, so the check fails unless an exit event saw the server unregistered; it is
    // atomic because emit may run on a reader thread.
    std::atomic<bool> registered_at_exit{true};
  };
  // Leaked like the recorder, since readers may still emit after the test ends.
  auto& checking = *new StatusAtExit(events);
  ASSERT_EQ(text_of(server_start(game.string(), "spigot-1.18.2", 1024, {.events = checking, .provide_java = java})),
            "ok");
  await_exit();
  EXPECT_FALSE(checking.registered_at_exit);
  EXPECT_EQ(events.payloads("server-exit"), (std::vector<Json>{{{"serverId", "spigot-1.18.2"}, {"code", 7}}}));
  // Another server may start now.
  ASSERT_EQ(start("spigot-1.18.2"), "ok");
  await_exit(2);
}

// A server that another launcher process started and recorded in its folder.
TEST_F(ServerStartTest, AServerRecordedByAnotherLauncherIsSeenRefusesASecondStartAndStopsOnSigterm) {
  const std::string id = "spigot-1.18.2";
  const fs::path record = game / "servers" / id / ".quorvane-server.pid";
  install(id, test::fake_server_jar("crash"), true);
  install("paper-1.20.4", test::fake_server_jar(), true);
  auto running = [&] {
    auto status = server_status(game.string(), id, events);
    EXPECT_TRUE(status) << status.error();
    return status && status->running;
  };

  // Records that name no running process count as none.
  auto ended = spawn_child(ChildCommand{.program = "/bin/true", .args = {}, .working_dir = {}});
  ASSERT_TRUE(ended);
  // The child's mark is taken before it is reaped, so the mark names no live process.
  const ProcessMark gone = *process_mark_of(ended->pid);
  ASSERT_TRUE(wait_child(ended->pid));
  const ProcessMark self = this_process_mark();
  // Stale records are the reaped child, this process with start_ticks one off (the same pid but
  // another start), unparsable text and an empty file; each must read as not running.
  for (const std::string& stale : {process_mark_text(gone), process_mark_text({self.process, self.start_ticks + 1, self.boot}),
                                   std::string("not a process"), std::string()}) {
    test::write_file(record, stale);
    EXPECT_FALSE(running()) << stale;
  }
  // A start records its own server over a stale record, and clears it at the end.
  test::write_file(record, process_mark_text(gone));
  ASSERT_EQ(start(id), "ok");
  await_exit();
  // The launcher removes the record it wrote once its server has exited.
  EXPECT_FALSE(fs::exists(record));

  // A process standing in for a server whose launcher has gone: it runs in the server folder.
  const std::string folder = (game / "servers" / id).string();
  // A sleep working in the server folder stands in for a server left by a launcher that has gone;
  // its mark in the record makes status report it running.
  auto other = spawn_child(ChildCommand{.program = "/bin/sleep", .args = {"120"}, .working_dir = folder});
  ASSERT_TRUE(other);
  test::write_file(record, process_mark_text(*process_mark_of(other->pid)));
  EXPECT_TRUE(running());
  // A second look gives the same answer as the first.
  EXPECT_TRUE(running());
  EXPECT_EQ(start(id), "A server is already running");
  // The foreign server blocks starting any id, not only its own.
  EXPECT_EQ(start("paper-1.20.4"), "A server is already running");
  EXPECT_EQ(text_of(server_stop(id)), "ok");
  // Stop signals the recorded process; wait_child reports death by signal as the negated signal
  // number, and value_or(0) makes a failed wait a mismatch.
  EXPECT_EQ(wait_child(other->pid).value_or(0), -SIGTERM);
  // Two exits: the earlier start plus the foreign process, which is reported with a null code.
  await_exit(2);
  // Only the launcher that started it knows its exit code.
  EXPECT_EQ(events.payloads("server-exit").back(), (Json{{"serverId", id}, {"code", nullptr}}));
  EXPECT_FALSE(running());
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(text_of(server_stop(id)), "Server is not running");
}

// A record can come to name another process: its server ended unseen and the
// id passed on, or the file was changed by hand.
TEST_F(ServerStartTest, ARecordOfAnyOtherProcessIsClearedAndThatProcessIsNeverSignalled) {
  const std::string id = "spigot-1.18.2";
  const fs::path record = game / "servers" / id / ".quorvane-server.pid";
  install(id, test::fake_server_jar(), true);
  // A process of the same user, running elsewhere.
  auto unrelated = spawn_child(ChildCommand{.program = "/bin/sleep", .args = {"120"}, .working_dir = {}});
  ASSERT_TRUE(unrelated);
  const ProcessMark unrelated_mark = *process_mark_of(unrelated->pid);
  auto ended = spawn_child(ChildCommand{.program = "/bin/true", .args = {}, .working_dir = {}});
  ASSERT_TRUE(ended);
  const ProcessMark gone = *process_mark_of(ended->pid);
  ASSERT_TRUE(wait_child(ended->pid));
  // Records that name processes which are not this folder's server: an unrelated live sleep, a
  // reaped child, and pid 2 when its mark can be read.
  std::vector<std::string> others{process_mark_text(unrelated_mark), process_mark_text(gone)};
  // The kernel's thread starter: a working folder of "/", or none that a user may read.
  if (const auto kernel = process_mark_of(2)) others.push_back(process_mark_text(*kernel));

  std::size_t exits = 0;
  for (const std::string& other : others) {
    test::write_file(record, other);
    auto status = server_status(game.string(), id, events);
    ASSERT_TRUE(status) << status.error();
    // Status reports such a record as not running and removes it; stop then refuses.
    EXPECT_FALSE(status->running) << other;
    EXPECT_FALSE(fs::exists(record)) << other;
    EXPECT_EQ(text_of(server_stop(id)), "Server is not running") << other;

    // A start goes ahead and records its own server in its place.
    test::write_file(record, other);
    ASSERT_EQ(start(id), "ok") << other;
    // The start replaced the record with its own server's mark.
    const auto recorded = parse_process_mark(test::read_file(record));
    ASSERT_TRUE(recorded);
    EXPECT_NE(process_mark_text(*recorded), other);
    EXPECT_EQ(text_of(server_stop(id)), "ok");
    // exits counts the total so far, since each loop pass adds one server exit.
    await_exit(++exits);
    EXPECT_EQ(events.payloads("server-exit").back(), (Json{{"serverId", id}, {"code", 0}}));
    EXPECT_FALSE(fs::exists(record));
  }
  // Still running: it got no signal, and it ends on the one sent now.
  EXPECT_TRUE(process_mark_is_running(unrelated_mark));
  ::kill(unrelated->pid, SIGKILL);
  // The -SIGKILL status shows that the sleep died from this kill, so no status, start or stop in
  // the loop signalled it.
  EXPECT_EQ(wait_child(unrelated->pid).value_or(0), -SIGKILL);
}

// A record that no launcher wrote is left for the player to remove: a start
// refuses it before any server starts, and a look at the server neither
// follows it nor waits on it.
TEST_F(ServerStartTest, ARecordThatIsNoRegularFileIsRefusedBeforeAnyServerStarts) {
  const std::string id = "spigot-1.18.2";
  const fs::path folder = game / "servers" / id;
  const fs::path record = folder / ".quorvane-server.pid";
  install(id, test::fake_server_jar(), true);
  // Handed to the start as its Java; ran() tells whether a start got as far as running it.
  const test::WatchedJava watched(tree.root() / "jdk" / "bin" / "java");
  // Behind the link, the mark of a process that works in the server folder:
  // followed, it would count as a running server.
  auto other = spawn_child(ChildCommand{.program = "/bin/sleep", .args = {"120"}, .working_dir = folder.string()});
  ASSERT_TRUE(other);
  const fs::path marked = tree.root() / "elsewhere.pid";
  // The mark goes in a file outside the folder, so the symlink case points at the mark of a
  // process running in the server folder.
  test::write_file(marked, process_mark_text(*process_mark_of(other->pid)));

  struct Case {
    std::string kind;
    std::function<void()> make;
    fs::file_type type;
  };
  // Three records that are not regular files: a directory, a symlink to the marked file, and a
  // FIFO, which would block a reader that opened it.
  const Case cases[] = {
      {"folder", [&] { fs::create_directory(record); }, fs::file_type::directory},
      {"link to a file", [&] { fs::create_symlink(marked, record); }, fs::file_type::symlink},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  std::function<void()> while_java_is_sought;
  java = [&](const fs::path&, std::uint32_t) -> Result<std::string> {
    // exchange clears the hook before calling it, so it runs once, inside a single start's Java
    // lookup.
    if (while_java_is_sought) std::exchange(while_java_is_sought, nullptr)();
    return watched.path().string();
  };
  for (const auto& [kind, make, type] : cases) {
    // Made before the start, or while the start seeks Java.
    for (const bool later : {false, true}) {
      SCOPED_TRACE(kind + (later ? ", made while Java is sought" : ""));
      if (later)
        while_java_is_sought = make;
      else
        make();
      // Whether the record appeared before the start or during its Java lookup, the start is
      // refused with the record's path and Java is never run.
      EXPECT_EQ(start(id), "Server record is not a regular file: " + record.string());
      EXPECT_FALSE(watched.ran());

      auto status = server_status(game.string(), id, events);
      ASSERT_TRUE(status) << status.error();
      EXPECT_FALSE(status->running);
      EXPECT_EQ(text_of(server_stop(id)), "Server is not running");
      // symlink_status inspects the record itself, so the unchanged type shows that start, status
      // and stop left it in place.
      EXPECT_EQ(fs::symlink_status(record).type(), type);
      // Removed so that the next case starts without a record.
      fs::remove(record);
    }
  }
  ::kill(other->pid, SIGKILL);
  EXPECT_EQ(wait_child(other->pid).value_or(0), -SIGKILL);

  // A regular file that holds no mark counts as none and is written over.
  test::write_file(record, "not a process\n");
  ASSERT_EQ(start(id), "ok");
  // With a regular file holding no mark, the start goes ahead, runs the watched Java and writes a
  // parsable mark over the file.
  EXPECT_TRUE(watched.ran());
  EXPECT_TRUE(parse_process_mark(test::read_file(record)));
  EXPECT_EQ(text_of(server_stop(id)), "ok");
  await_exit();
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace qv
