/*
 * End-to-end tests that run the qv-invoke program on a script of JSON command steps, with a fake
 * game version installed in a temporary tree and a TestInternet serving any network routes the
 * launch needs. Each test checks four things: the answers and events of the run, the labelled
 * lines the fake game printed about its own command line (split back out by lines_of and
 * reported), the launcher_debug.log, and the files left in the game folder. The fixture writes
 * every script to steps.jsonl under the tree root and runs qv-invoke with the test internet's
 * options, in-memory credentials and HOME taken from the tree, so saved accounts and skins persist
 * between runs of one test. play is the usual sequence: save an account, launch fake-1.0, wait for
 * the game's exit and ask for the running count, so its answers always come in that order.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "fake_game.h"
#include "launch/launch_request.h"
#include "net/body_parts.h"
#include "png_fixture.h"
#include "platform/child_process.h"
#include "platform/system_memory.h"
#include "qv_invoke_run.h"
#include "temp_tree.h"
#include "test_internet.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::command;
using test::InvokeRun;
using test::ok;
using test::read_text;
using test::refused;
using test::wait_answers;
using test::Route;
using testing::FakeVersion;

constexpr const char* kOfflineUuid = "5627dd98e6be3c21b8a8e92344183641";
constexpr const char* kMicrosoftUuid = "0123456789abcdef0123456789abcdef";
constexpr const char* kElybyUuid = "fedcba9876543210fedcba9876543210";
// The token is searched for in game output and logs, so any leak of it fails the tests that use
// it.
constexpr const char* kAccessToken = "e2e-access-token-0123456789";
// The agent gets this root after the "=" of its -javaagent argument, and the fake game reports it
// back under "agent".
constexpr const char* kElybyApiRoot = "https://account.ely.by/api/authlib-injector/";
// The refusal test routes this index to a 403, so a launch that needs a Java runtime fails while
// fetching it.
constexpr const char* kRuntimeIndexUrl =
    "https://piston-meta.mojang.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
// Served by serve_agent_and_session, and its requests are counted by the Ely.by test.
constexpr const char* kAgentUrl = "https://authlib-injector.yushi.moe/artifact/53/authlib-injector-1.2.5.jar";

// Parent folders are created first, so tests can write nested paths in one call; an existing file
// is overwritten with exactly the given bytes.
void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The tests pass growing counts (1, 2, 3) after successive launches in one run, so the count is of
// game-exit events seen so far in the run, not since the last step.
Json wait_event(const std::string& name, int count = 1) {
  return Json{{"wait", name}, {"count", count}, {"timeout", 120}};
}

// The defaults describe a vanilla launch of 1024 MB with no server; a top-level key in `changes`
// replaces its default, e.g. {"server": "mc.example.org:25570"} replaces the null server. Only an
// object is merged.
Json launch(const fs::path& game_dir, const std::string& version_id, const std::string& uuid, Json changes = {}) {
  Json args = {{"versionId", version_id}, {"gameDir", game_dir.string()}, {"account", {{"uuid", uuid}}},
               {"ramMb", 1024},           {"extraJvmArgs", ""},         {"loader", "vanilla"},
               {"server", nullptr},       {"isolateMods", false}};
  if (changes.is_object()) args.update(changes);
  return command("launch_game", args);
}

// The game's lines of one stream, in order.
std::vector<std::string> lines_of(const InvokeRun& run, const std::string& stream) {
  // Events keep the order the run emitted them, so the lines of one stream stay in the game's
  // order; the other stream's lines are skipped.
  std::vector<std::string> lines;
  for (const Json& payload : run.events("game-log")) {
    if (payload.at("stream") == stream) lines.push_back(payload.at("text").get<std::string>());
  }
  return lines;
}

// The values the fake game reported under `label` ("jvm-arg", "game-arg"...).
std::vector<std::string> reported(const std::vector<std::string>& lines, const std::string& label) {
  std::vector<std::string> values;
  // Matching is on the exact "label: " prefix, so "jvm-arg: -Xmx1024m" yields "-Xmx1024m", and a
  // line such as "jvm-args: x" is not taken.
  const std::string prefix = label + ": ";
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) values.push_back(line.substr(prefix.size()));
  }
  return values;
}

bool contains(const std::vector<std::string>& values, const std::string& value) {
  return std::ranges::find(values, value) != values.end();
}

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> entries;
  // With the error_code a missing folder yields an empty list instead of throwing; the refusal
  // test relies on this for runtime folders that may never have been made.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) entries.push_back(entry.path());
  return entries;
}

// Members are built in declaration order, so `tree` exists before `game` is made from it.
class LaunchE2E : public ::testing::Test {
 protected:
  test::TestInternet internet;
  testing::TempTree tree;
  const fs::path game = tree.dir("game");

  std::vector<std::string> options(const fs::path& script) const {
    std::vector<std::string> args = test::test_internet_options(internet);
    // The test internet's options come first; the script path is always the last argument.
    args.insert(args.end(), {"--credentials", "memory", "--timeout", "300", "--script", script.string()});
    return args;
  }

  fs::path write_script(const std::vector<Json>& steps) const {
    // Every run of a test writes to this same path, overwriting the previous script.
    const fs::path script = tree.root() / "steps.jsonl";
    test::write_qv_script(script, steps);
    return script;
  }

  InvokeRun run(const std::vector<Json>& steps) const {
    return test::run_qv_invoke(QV_INVOKE_PATH, options(write_script(steps)), test::home_environment(tree.root()));
  }

  // Saves the account, launches the fake game with it and waits for its end.
  InvokeRun play(const Json& account, Json changes = {}) const {
    // Both commands are followed by wait_answers, so the launch never starts before the account is
    // saved; the final count is asked only after game-exit has been seen.
    return run({
        command("save_account", {{"account", account}}), wait_answers(),
        launch(game, "fake-1.0", account.at("uuid").get<std::string>(), std::move(changes)), wait_answers(),
        wait_event("game-exit"),
        command("get_running_game_count", Json::object()), wait_answers(),
    });
  }

  // An absolute path inside the game folder, used to build the arguments the game is expected to
  // receive.
  std::string path(std::string_view relative) const { return (game / relative).string(); }

  // The agent's release on its service and the session validation of Ely.by; the agent's bytes.
  std::string serve_agent_and_session() {
    std::string agent = testing::fake_agent_jar();
    // The release's sha256 is taken over the very bytes served below, so checking the download
    // against the release matches.
    const Json release = {{"build_number", 53},
                          {"version", "1.2.5"},
                          {"download_url", kAgentUrl},
                          {"checksums", {{"sha256", net::digest_hex(net::DigestKind::Sha256, agent)}}}};
    internet.route("https://authlib-injector.yushi.moe/artifact/latest.json", Route::text(release.dump()));
    internet.route(kAgentUrl, Route::text(agent));
    // An empty body with the default status answers the session check; the Ely.by test expects
    // exactly one such request.
    internet.route("https://authserver.ely.by/auth/validate", Route::text(""));
    return agent;
  }
};

const Json kElybyAccount = {{"uuid", kElybyUuid},
                            {"username", "Ely_Player"},
                            {"type", "elyby"},
                            {"access_token", kAccessToken},
                            {"refresh_token", "e2e-refresh-token"},
                            {"authlib_injector_host", kElybyApiRoot}};

TEST_F(LaunchE2E, OfflineAccountPlaysTheGameAndItsOutputEndAndLogReachThePage) {
  // Exit code 3 is passed to the fake game as "--exitCode 3", and it is expected back as a failed
  // game-exit.
  testing::install_fake_version(game, FakeVersion{.exit_code = 3});
  // After the run the old log holds this text and "an older launch" is gone: the previous log
  // moves to the .old name and replaces it.
  write_text(game / "launcher_debug.log", "the previous launch\n");
  write_text(game / "launcher_debug.old.log", "an older launch\n");

  const Json account = {{"uuid", kOfflineUuid}, {"username", "Steve"}, {"type", "offline"}};
  // The expected arguments below keep only -XX:+DisableExplicitGC from these extra arguments; the
  // padding spaces are dropped and -Xmx9g does not reach the game, which keeps -Xmx1024m from
  // ramMb.
  const InvokeRun result =
      play(account, {{"extraJvmArgs", "  -Xmx9g   -XX:+DisableExplicitGC "}, {"server", "mc.example.org:25570"}});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.answers(), (std::vector<Json>{ok("save_account"), ok("launch_game"),
                                                 ok("get_running_game_count", 0)}));
  EXPECT_EQ(result.events("game-started"), (std::vector<Json>{{{"running_count", 1}}}));
  EXPECT_EQ(result.events("game-exit"),
            (std::vector<Json>{{{"code", 3}, {"success", false}, {"remaining_count", 0}}}));

  const std::vector<std::string> out = lines_of(result, "stdout");
  const auto tmpdir = reported(out, "tmpdir");
  ASSERT_EQ(tmpdir.size(), 1u);
  // The game's tmpdir is <launch folder>/temp, so its parent is the per-launch folder, and that
  // folder's parent must be .quorvane/runtime under the game folder.
  const std::string launch_folder = fs::path(tmpdir[0]).parent_path().string();
  EXPECT_EQ(fs::path(launch_folder).parent_path(), game / ".quorvane/runtime");
  const std::string natives = launch_folder + "/natives";
  EXPECT_EQ(reported(out, "jvm-arg"),
            (std::vector<std::string>{
                "-Xms512m", "-Xmx1024m", "-Dmojang.chat.require_signature=false", "-Djava.library.path=" + natives,
                "-Dorg.lwjgl.librarypath=" + natives, "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + natives,
                "-Djava.io.tmpdir=" + launch_folder + "/temp", "-Dfile.encoding=UTF-8", "-XX:+DisableExplicitGC",
                "-Dfake.launcher=Quorvane", "-Dfake.os=linux",
                "-Dlog4j.configurationFile=" + path("assets/log_configs/client-fake.xml")}));
  EXPECT_EQ(reported(out, "classpath"),
            (std::vector<std::string>{path("libraries/org/example/alpha/1.0/alpha-1.0.jar") + ":" +
                                      path("libraries/org/example/beta/2.0/beta-2.0.jar") + ":" +
                                      path("versions/fake-1.0/fake-1.0.jar")}));
  // The server "mc.example.org:25570" arrives split into --server and --port; an offline account
  // gets "0" as its access token.
  EXPECT_EQ(reported(out, "game-arg"),
            (std::vector<std::string>{"--username", "Steve", "--version", "fake-1.0", "--gameDir", game.string(),
                                      "--assetsDir", path("assets"), "--assetIndex", "fake-assets", "--uuid",
                                      kOfflineUuid, "--accessToken", "0", "--userType", "mojang", "--exitCode", "3",
                                      "--server", "mc.example.org", "--port", "25570"}));
  EXPECT_EQ(reported(out, "workdir"), (std::vector<std::string>{game.string()}));
  EXPECT_EQ(reported(out, "agent"), (std::vector<std::string>{"none"}));
  // The last three stdout lines, including the one the fake game ends without a line ending, still
  // arrive as whole lines and in order.
  EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()),
            (std::vector<std::string>{"line with a carriage return", "stdout line after stderr",
                                      "last line without an end"}));
  EXPECT_EQ(lines_of(result, "stderr"), (std::vector<std::string>{"stderr line 1", "stderr line 2"}));

  // The launcher outlived the game here, so it removed the per-launch folder itself.
  EXPECT_TRUE(entries_of(game / ".quorvane/runtime").empty());
  EXPECT_EQ(read_text(game / "launcher_debug.old.log"), "the previous launch\n");
  const std::string log = read_text(game / "launcher_debug.log");
  EXPECT_TRUE(log.starts_with("--- LAUNCH DEBUG ---\nJava Path: /")) << log;
  EXPECT_NE(log.find("\nJVM Args: [\"-Xms512m\", \"-Xmx1024m\", \"-Dmojang.chat.require_signature=false\""),
            std::string::npos);
  EXPECT_NE(log.find("\"--accessToken\", \"0\""), std::string::npos);
  EXPECT_NE(log.find("\nSkin: default (Steve)\nModel: CLASSIC\n--------------------\n\n"), std::string::npos);
  // Each stream keeps its order in the log; the two may interleave.
  const auto carriage = log.find("[STDOUT] line with a carriage return\n");
  const auto after = log.find("[STDOUT] stdout line after stderr\n");
  const auto last = log.find("[STDOUT] last line without an end\n");
  // npos is the largest value, so a missing first or second line breaks the ordering; a missing
  // last line would still satisfy after < npos, hence its own check.
  EXPECT_TRUE(carriage < after && after < last && last != std::string::npos) << log;
  EXPECT_LT(log.find("[STDERR] stderr line 1\n"), log.find("[STDERR] stderr line 2\n"));
}

TEST_F(LaunchE2E, MicrosoftAccountWithAValidSessionPlaysWithoutAnyRequestAndItsTokenNeverShows) {
  testing::install_fake_version(game, FakeVersion{});
  // Seconds since the epoch one day ahead, so the session counts as valid and the launch needs no
  // refresh; the test ends by checking that no request was made.
  const auto tomorrow = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(24))
                            .count();
  const Json account = {{"uuid", kMicrosoftUuid},    {"username", "Alex_2"},   {"type", "microsoft"},
                        {"expires_at", tomorrow},     {"access_token", kAccessToken},
                        {"refresh_token", "e2e-refresh-token"}, {"skin_model", "slim"}};
  const InvokeRun result = play(account);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.events("game-exit"), (std::vector<Json>{{{"code", 0}, {"success", true}, {"remaining_count", 0}}}));
  const std::vector<std::string> out = lines_of(result, "stdout");
  const auto game_arguments = reported(out, "game-arg");
  // The game printed its real arguments, yet the token shows as "[REDACTED]" in the game-log
  // events, so the launcher masks it in the game's output before passing it on.
  EXPECT_TRUE(contains(game_arguments, "[REDACTED]"));
  EXPECT_TRUE(contains(game_arguments, "msa"));
  // Unlike the offline and Ely.by launches, this account gets no flag turning off chat signatures.
  EXPECT_FALSE(contains(reported(out, "jvm-arg"), "-Dmojang.chat.require_signature=false"));
  for (const Json& payload : result.events("game-log")) {
    EXPECT_EQ(payload.at("text").get<std::string>().find(kAccessToken), std::string::npos);
  }
  const std::string log = read_text(game / "launcher_debug.log");
  EXPECT_EQ(log.find(kAccessToken), std::string::npos);
  EXPECT_NE(log.find("\"--accessToken\", \"[REDACTED]\""), std::string::npos);
  EXPECT_NE(log.find("[STDOUT] game-arg: [REDACTED]\n"), std::string::npos);
  // skin_model "slim" gives the SLIM model and the default Alex skin in the log.
  EXPECT_NE(log.find("\nSkin: default (Alex)\nModel: SLIM\n"), std::string::npos);
  EXPECT_TRUE(internet.requests().empty());
}

TEST_F(LaunchE2E, ElybyAccountPlaysThroughTheVerifiedAgent) {
  testing::install_fake_version(game, FakeVersion{});
  const std::string agent = serve_agent_and_session();
  const InvokeRun result = play(kElybyAccount);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.events("game-exit"), (std::vector<Json>{{{"code", 0}, {"success", true}, {"remaining_count", 0}}}));
  const std::vector<std::string> out = lines_of(result, "stdout");
  const auto jvm_arguments = reported(out, "jvm-arg");
  // From a folder without "=", the agent is named by its absolute path inside the game folder.
  EXPECT_TRUE(contains(jvm_arguments, "-javaagent:" + path("authlib-injector.jar") + "=" + kElybyApiRoot));
  EXPECT_TRUE(contains(jvm_arguments, "-Dmojang.chat.require_signature=false"));
  EXPECT_TRUE(contains(out, std::string("agent loaded: ") + kElybyApiRoot));
  EXPECT_EQ(reported(out, "agent"), (std::vector<std::string>{kElybyApiRoot}));
  EXPECT_TRUE(read_text(game / "authlib-injector.jar") == agent);
  // The session is validated once, before the agent is fetched.
  const auto requests = internet.requests();
  // Three requests in all: the session check, the release description and the agent's jar.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/auth/validate");
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"accessToken", kAccessToken}}));
  EXPECT_EQ(internet.request_count("authlib-injector.yushi.moe", "/artifact/latest.json"), 1u);
  EXPECT_EQ(internet.request_count("authlib-injector.yushi.moe", "/artifact/53/authlib-injector-1.2.5.jar"), 1u);
  EXPECT_EQ(read_text(game / "launcher_debug.log").find(kAccessToken), std::string::npos);
}

// Java ends the agent's path at its first "=": from such a folder the agent is
// named relative to the game's working folder, and the game gets it all the same.
TEST_F(LaunchE2E, ElybyAccountPlaysFromAGameFolderWhosePathHoldsAnEqualsSign) {
  // A game folder whose own name holds the "=" that Java would cut the agent's path at.
  const fs::path equals = tree.dir("mc=1");
  testing::install_fake_version(equals, FakeVersion{});
  const std::string agent = serve_agent_and_session();
  const InvokeRun result = play(kElybyAccount, {{"gameDir", equals.string()}});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.events("game-started").size(), 1u);
  EXPECT_EQ(result.events("game-exit"), (std::vector<Json>{{{"code", 0}, {"success", true}, {"remaining_count", 0}}}));
  const std::vector<std::string> out = lines_of(result, "stdout");
  // Named relative to the working folder, which the workdir check below shows is the game folder
  // itself.
  EXPECT_TRUE(contains(reported(out, "jvm-arg"), std::string("-javaagent:authlib-injector.jar=") + kElybyApiRoot));
  EXPECT_EQ(reported(out, "agent"), (std::vector<std::string>{kElybyApiRoot}));
  EXPECT_EQ(reported(out, "workdir"), (std::vector<std::string>{equals.string()}));
  EXPECT_TRUE(read_text(equals / "authlib-injector.jar") == agent);
}

// Players share resource packs, options and the skin mod's folder between game
// folders through links: every launch without an offline skin to set up starts
// and reads or writes nothing through them, the launcher's skin material there
// included.
TEST_F(LaunchE2E, LinkedResourcePacksOptionsAndSkinLoaderFolderStartEveryAccountAndStayUntouched) {
  testing::install_fake_version(game, FakeVersion{});
  const fs::path shared = tree.dir("shared");
  write_text(shared / "resourcepacks/Faithful.zip", "a player's pack");
  write_text(shared / "resourcepacks/QuorvaneSkin/.quorvane_owned", "Quorvane skin pack");
  write_text(shared / "resourcepacks/QuorvaneSkin/pack.png", "another game folder's skin");
  write_text(shared / "options.txt", "lang:ru_ru\nresourcePacks:[\"file/QuorvaneSkin\",\"vanilla\"]\n");
  write_text(shared / "CustomSkinLoader/CustomSkinLoader.json", "{\"loadlist\":[{\"type\":\"LocalSkin\"}]}");
  write_text(shared / "CustomSkinLoader/.quorvane_config_created", "Created by Quorvane");
  for (const char* name : {"resourcepacks", "options.txt", "CustomSkinLoader"}) {
    fs::create_symlink(shared / name, game / name);
  }
  // A snapshot of the shared tree: each path with its bytes, or "/" for a folder, sorted so that
  // comparing two snapshots ignores the order of iteration.
  const auto files_of = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(shared))
      files.emplace_back(entry.path().string(), entry.is_regular_file() ? read_text(entry.path()) : "/");
    std::ranges::sort(files);
    return files;
  };
  const auto before = files_of();
  // The Ely.by account is launched too; its agent's bytes are not needed here.
  serve_agent_and_session();
  const auto tomorrow = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(24))
                            .count();
  const Json offline = {{"uuid", kOfflineUuid}, {"username", "Steve"}, {"type", "offline"}};
  const Json microsoft = {{"uuid", kMicrosoftUuid}, {"username", "Alex_2"},          {"type", "microsoft"},
                          {"expires_at", tomorrow},  {"access_token", kAccessToken}, {"refresh_token", "refresh"}};

  // The three accounts are saved before one wait_answers; the game-exit counts 1, 2 and 3 make
  // each launch wait for the previous game's end.
  const InvokeRun result = run({
      command("save_account", {{"account", offline}}), command("save_account", {{"account", microsoft}}),
      command("save_account", {{"account", kElybyAccount}}), wait_answers(),
      launch(game, "fake-1.0", kOfflineUuid), wait_answers(), wait_event("game-exit", 1),
      launch(game, "fake-1.0", kMicrosoftUuid), wait_answers(), wait_event("game-exit", 2),
      launch(game, "fake-1.0", kElybyUuid), wait_answers(), wait_event("game-exit", 3),
  });

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.answers(),
            (std::vector<Json>{ok("save_account"), ok("save_account"), ok("save_account"), ok("launch_game"),
                               ok("launch_game"), ok("launch_game")}));
  EXPECT_EQ(result.events("game-started").size(), 3u);
  for (const Json& exit : result.events("game-exit")) EXPECT_EQ(exit.at("success"), true) << exit;
  // The snapshot is unchanged, including the pack and config that carry the launcher's marker
  // files.
  EXPECT_EQ(files_of(), before);
  for (const char* name : {"resourcepacks", "options.txt", "CustomSkinLoader"}) {
    // The links themselves are still links, not replaced with folders or copies.
    EXPECT_TRUE(fs::is_symlink(game / name)) << name;
  }
}

TEST_F(LaunchE2E, RefusalsSayWhyAndStartNothing) {
  testing::install_fake_version(game, FakeVersion{});
  // A version asking for Java 16 needs a runtime fetched through the index that is routed to a
  // 403.
  testing::install_fake_version(game, FakeVersion{.id = "fake-java16", .java_major = 16});
  const fs::path no_libraries = tree.dir("no-libraries");
  testing::install_fake_version(no_libraries, FakeVersion{});
  fs::remove_all(no_libraries / "libraries");
  const fs::path no_assets = tree.dir("no-assets");
  testing::install_fake_version(no_assets, FakeVersion{});
  fs::remove_all(no_assets / "assets");
  internet.route(kRuntimeIndexUrl, Route::text("refused", 403));
  // The same bound the launcher applies, so ramMb of bound + 1 is just over it.
  const std::uint32_t bound = launch_memory_bound_mb(total_physical_memory());

  const Json account = {{"uuid", kOfflineUuid}, {"username", "Steve"}, {"type", "offline"}};
  std::vector<Json> steps = {command("save_account", {{"account", account}}), wait_answers()};
  // Each request meets a different refusal, in the order of the expected answers: unknown version,
  // missing libraries, missing assets, unknown loader, too much memory, over-long extra arguments,
  // a port beyond 65535, an unsaved account, and the runtime download refused.
  const std::vector<Json> requests = {
      launch(game, "absent-1.0", kOfflineUuid),
      launch(no_libraries, "fake-1.0", kOfflineUuid),
      launch(no_assets, "fake-1.0", kOfflineUuid),
      launch(game, "fake-1.0", kOfflineUuid, {{"loader", "Fabric"}}),
      launch(game, "fake-1.0", kOfflineUuid, {{"ramMb", bound + 1}}),
      launch(game, "fake-1.0", kOfflineUuid, {{"extraJvmArgs", std::string(16385, ' ')}}),
      launch(game, "fake-1.0", kOfflineUuid, {{"server", "mc.example.org:99999"}}),
      launch(game, "fake-1.0", "00000000000000000000000000000001"),
      launch(game, "fake-java16", kOfflineUuid),
  };
  // A wait_answers after each launch keeps one answer per request, in the same order.
  for (const Json& request : requests) {
    steps.push_back(request);
    steps.push_back(wait_answers());
  }
  const InvokeRun result = run(steps);

  const std::string missing = ": No such file or directory (os error 2)";
  // A run in which commands were refused ends with status 1.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.answers(),
            (std::vector<Json>{
                ok("save_account"),
                refused("launch_game", "Storage error: Failed to inspect directory " + path("versions/absent-1.0") + missing),
                refused("launch_game",
                        "Storage error: Failed to inspect directory " + (no_libraries / "libraries").string() + missing),
                refused("launch_game",
                        "Storage error: Failed to inspect directory " + (no_assets / "assets").string() + missing),
                refused("launch_game", "Launch error: Unsupported mod loader"),
                refused("launch_game",
                        "Launch error: Requested memory must be between 512 MB and " + std::to_string(bound) + " MB"),
                refused("launch_game", "Launch error: Additional JVM arguments are too long"),
                refused("launch_game", "Launch error: Server address is invalid"),
                refused("launch_game", "Auth error: Account is not stored in this launcher"),
                refused("launch_game", "Network error: HTTP status client error (403 Forbidden) for url (" +
                                           std::string(kRuntimeIndexUrl) + ")"),
            }));
  EXPECT_TRUE(result.events("game-started").empty());
  // None of the refusals wrote a debug log or left a launch folder, since entries_of also counts a
  // missing folder as empty.
  for (const fs::path& folder : {game, no_libraries, no_assets}) {
    EXPECT_FALSE(fs::exists(folder / "launcher_debug.log"));
    EXPECT_TRUE(entries_of(folder / ".quorvane/runtime").empty());
  }
}

TEST_F(LaunchE2E, AnOfflineCustomSkinReachesTheGameByBothRoutesAndTheNextOtherLaunchTakesItOut) {
  testing::install_fake_version(game, FakeVersion{});
  // A 64 by 64 PNG, compared byte for byte with the copies the launcher writes.
  const std::string skin = test::encode_png(64, 64, 5);
  const fs::path picked = tree.root() / "skin.png";
  write_text(picked, skin);
  const Json offline = {{"uuid", kOfflineUuid}, {"username", "Steve"}, {"type", "offline"}};
  const auto tomorrow = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(24))
                            .count();
  const Json microsoft = {{"uuid", kMicrosoftUuid}, {"username", "Alex_2"},          {"type", "microsoft"},
                          {"expires_at", tomorrow},  {"access_token", kAccessToken}, {"refresh_token", "refresh"}};
  const std::string pack = "resourcepacks/QuorvaneSkin/";
  const std::string local = "CustomSkinLoader/LocalSkin/skins/";

  // Without CustomSkinLoader in mods: the skin resource pack, enabled first.
  write_text(game / "options.txt", "resourcePacks:[\"vanilla\"]\n");
  // The skin is saved for the offline account before its launch.
  const InvokeRun first = run({
      command("save_account", {{"account", offline}}), wait_answers(),
      command("save_account_skin", {{"uuid", kOfflineUuid}, {"skinPath", picked.string()}, {"model", "classic"}}),
      wait_answers(), launch(game, "fake-1.0", kOfflineUuid), wait_answers(), wait_event("game-exit"),
  });
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.events("game-started").size(), 1u);
  // The same picture is both the pack's icon and its replacement for the default wide Steve
  // texture.
  EXPECT_EQ(read_text(game / pack / "pack.png"), skin);
  EXPECT_EQ(read_text(game / pack / "assets/minecraft/textures/entity/player/wide/steve.png"), skin);
  // A version id that names no release counts as an old one: the pack's bare name.
  EXPECT_EQ(read_text(game / "options.txt"), "resourcePacks:[\"QuorvaneSkin\",\"vanilla\"]\n");
  // The label is the picked file's name, kept with the record.
  const std::string log = read_text(game / "launcher_debug.log");
  // The label is the picked file's name, kept with the saved skin.
  EXPECT_NE(log.find("\nSkin: skin.png\nModel: CLASSIC\n"), std::string::npos) << log;

  // With the mod: its LocalSkin files, and the pack of the earlier launch gone.
  write_text(game / "mods/CustomSkinLoader_Fabric-14.20.jar", "jar");
  // Neither the account nor the skin is saved again: both persist under the tree's HOME from the
  // first run.
  const InvokeRun second = run({launch(game, "fake-1.0", kOfflineUuid), wait_answers(), wait_event("game-exit")});
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(read_text(game / local / "Steve.png"), skin);
  EXPECT_FALSE(fs::exists(game / pack));
  // Taking the pack out also removes its entry from options.txt, back to what the player had.
  EXPECT_EQ(read_text(game / "options.txt"), "resourcePacks:[\"vanilla\"]\n");

  // Any other account's launch takes the launcher's skin material out again.
  const InvokeRun third = run({command("save_account", {{"account", microsoft}}), wait_answers(),
                               launch(game, "fake-1.0", kMicrosoftUuid), wait_answers(), wait_event("game-exit")});
  // A Microsoft account's launch has no offline skin to set up.
  ASSERT_EQ(third.status, 0);
  EXPECT_EQ(third.events("game-started").size(), 1u);
  EXPECT_FALSE(fs::exists(game / local / "Steve.png"));
  EXPECT_FALSE(fs::exists(game / pack));
  // The player's mod jar is left alone; only the launcher's skin files go.
  EXPECT_TRUE(fs::exists(game / "mods/CustomSkinLoader_Fabric-14.20.jar"));
}

TEST_F(LaunchE2E, IsolatedModsAreSwappedInBeforeTheGameAndAFailingSwapStartsNothing) {
  testing::install_fake_version(game, FakeVersion{});
  write_text(game / "mods/shared.jar", "shared");
  write_text(game / "version_mods/fake-1.0/own.jar", "own");
  const Json account = {{"uuid", kOfflineUuid}, {"username", "Steve"}, {"type", "offline"}};
  // With isolateMods, the version's own mod set under version_mods/fake-1.0 is brought into mods
  // before the game starts.
  const InvokeRun swapped = play(account, {{"isolateMods", true}});
  ASSERT_EQ(swapped.status, 0);
  EXPECT_EQ(swapped.events("game-started").size(), 1u);
  EXPECT_EQ(read_text(game / "mods/own.jar"), "own");
  EXPECT_EQ(read_text(game / "mods/shared.jar"), "shared");
  // The marker records which version's set is active in mods.
  EXPECT_EQ(read_text(game / "mods/.active_version"), "fake-1.0");

  const fs::path blocked = tree.dir("blocked");
  testing::install_fake_version(blocked, FakeVersion{});
  write_text(blocked / "mods/shared.jar", "shared");
  // A plain file where the folder of mod sets belongs makes the swap refuse.
  write_text(blocked / "version_mods", "a file where the mod sets belong");
  const InvokeRun refused_swap = run({launch(blocked, "fake-1.0", kOfflineUuid, {{"isolateMods", true}}),
                                      wait_answers()});
  const auto answers = refused_swap.answers();
  ASSERT_EQ(answers.size(), 1u);
  // The answer is a refusal that names the offending path.
  EXPECT_EQ(answers[0]["ok"], false);
  EXPECT_EQ(answers[0]["error"], "Refusing to use a non-regular content directory: " + (blocked / "version_mods").string());
  EXPECT_TRUE(refused_swap.events("game-started").empty());
  // The refused swap touched neither the existing mods nor the debug log: the game was never set
  // up.
  EXPECT_EQ(read_text(blocked / "mods/shared.jar"), "shared");
  EXPECT_FALSE(fs::exists(blocked / "launcher_debug.log"));
}

TEST_F(LaunchE2E, TheGameOutlivesTheLauncher) {
  // With hold the fake game keeps running until the release file appears, then writes its finish
  // file.
  testing::install_fake_version(game, FakeVersion{.exit_code = 0, .hold = true});
  const Json account = {{"uuid", kOfflineUuid}, {"username", "Steve"}, {"type", "offline"}};
  const fs::path script = write_script({
      command("save_account", {{"account", account}}), wait_answers(),
      launch(game, "fake-1.0", kOfflineUuid), wait_answers(),
      wait_event("game-exit"),
  });
  ::setenv("HOME", tree.root().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (tree.root() / "data").c_str(), 1);
  // Spawned directly rather than through run, so the test can read the launcher's output while it
  // runs and kill it midway.
  auto launcher = spawn_child(ChildCommand{.program = QV_INVOKE_PATH, .args = options(script), .working_dir = {}});
  ASSERT_TRUE(launcher) << launcher.error().text;

  // Reads the launcher's lines until the game has started and said something.
  std::string seen;
  char buffer[4096];
  // A game-log event means the game has started and printed something; the check below also
  // confirms the game-started event in the same output.
  while (seen.find("\"event\":\"game-log\"") == std::string::npos) {
    const ssize_t got = ::read(launcher->stdout_pipe.get(), buffer, sizeof buffer);
    // A read of zero or less means the launcher closed its output or failed, which ends the test
    // instead of looping forever.
    ASSERT_GT(got, 0) << seen;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_NE(seen.find("\"event\":\"game-started\""), std::string::npos);
  // SIGKILL gives the launcher no chance to end its game on the way out.
  ASSERT_EQ(::kill(launcher->pid, SIGKILL), 0);
  const Result<int> ended = wait_child(launcher->pid);
  // wait_child reports a death by signal as the negated signal number.
  EXPECT_EQ(ended.value_or(0), -SIGKILL);

  // Only now is the game let go, after its launcher is already dead.
  write_text(game / testing::kFakeGameRelease, "go");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Written by the game after its launcher is gone; read until it is complete.
  while (read_text(game / testing::kFakeGameFinished) != "exit 0" && std::chrono::steady_clock::now() < deadline) {
    // The finish file is polled every 50 ms up to the 120-second deadline, then checked once more
    // so a timeout fails with the file's contents.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_text(game / testing::kFakeGameFinished), "exit 0");
}

}  // namespace
}  // namespace qv
