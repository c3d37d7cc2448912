/*
 * Checks build_launch_arguments against one small profile and one set of inputs. Each test changes
 * the fixture's profile or inputs, then compares the whole argument list with the expected order.
 * build() flattens the list to text and writes folder paths as G and L, so the expected strings do
 * not depend on the scratch directory's random name.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launch/launch_arguments.h"
#include "launch_fixture.h"

namespace qv {
namespace {

struct LaunchArgumentsTest : ::testing::Test {
  // The profile's logging block names log.xml. Building fails when that file is missing below
  // assets/log_configs, as the refusal test shows once the name is changed.
  LaunchArgumentsTest() { tree.write("assets/log_configs/log.xml"); }

  testing::GameTree tree;
  // Its natives and temp folders are what the expected library-path and tmpdir arguments in
  // kFolders point at.
  HeldFolder launch = tree.launch_folder("id");
  Json profile = {
      {"mainClass", "a.Main"},
      {"logging", {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"}, {"file", {{"id", "log.xml"}}}}}}},
      {"arguments",
       {{"jvm", {"-Dv=${version_name}", "-cp", "${classpath}"}}, {"game", {"--username", "${auth_player_name}"}}}}};
  // The -Xmx9G inside extra_jvm_args never appears in the expected output, while -XX:+UseZGC does,
  // so the heap limit comes from ram_mb alone.
  LaunchArgumentInputs inputs{.version_id = "1.21",
                              .java_major = 21,
                              .ram_mb = 2048,
                              .account_type = "offline",
                              .username = "Steve",
                              .uuid = "u",
                              .access_token = "0",
                              .extra_jvm_args = "-Xmx9G -XX:+UseZGC",
                              .classpath = "/g/a.jar:/g/c.jar",
                              .main_class = "a.Main"};

  // The arguments joined by " | ", folders written as G and L, or the error.
  std::string build() {
    auto arguments = build_launch_arguments(profile, tree.game_dir(), launch, inputs, Platform::linux());
    if (!arguments) return arguments.error().display();
    std::string text;
    for (auto argument : *arguments) {
      // The launch folder lies below the game directory, so its path is replaced first. Replacing
      // the game directory first would leave G/.quorvane/runtime/id where L is expected.
      for (const auto& [from, to] :
           {std::pair{launch.path, std::string("L")}, std::pair{tree.text(), std::string("G")}}) {
        // Searching again from the start after each replacement ends, because neither "L" nor "G"
        // contains the path being replaced.
        for (auto at = argument.find(from); at != std::string::npos; at = argument.find(from))
          argument.replace(at, from.size(), to);
      }
      text += (text.empty() ? "" : " | ") + argument;
    }
    return text;
  }
};

constexpr std::string_view kFolders =
    "-Djava.library.path=L/natives | -Dorg.lwjgl.librarypath=L/natives | "
    "-Dorg.lwjgl.system.SharedLibraryExtractPath=L/natives | -Djava.io.tmpdir=L/temp | -Dfile.encoding=UTF-8";
constexpr std::string_view kRest =
    "-XX:+UseZGC | -Dv=1.21 | -Dlog4j.configurationFile=G/assets/log_configs/log.xml | -cp | /g/a.jar:/g/c.jar | "
    "a.Main | --username | Steve";

// Offline and agent accounts get the chat-signature flag and microsoft does not. The -javaagent
// argument comes right after that flag. -Xms stays 512m while -Xmx follows ram_mb.
TEST_F(LaunchArgumentsTest, PutsEveryPartInTheLaunchOrder) {
  EXPECT_EQ(build(),
            fmt::format("-Xms512m | -Xmx2048m | -Dmojang.chat.require_signature=false | {} | {}", kFolders, kRest));
  inputs.account_type = "elyby";
  inputs.agent =
      AgentJar{.path = "/g/authlib-injector.jar", .api_root = "https://authserver.ely.by/api/authlib-injector"};
  EXPECT_EQ(build(),
            fmt::format("-Xms512m | -Xmx2048m | -Dmojang.chat.require_signature=false | "
                        "-javaagent:/g/authlib-injector.jar=https://authserver.ely.by/api/authlib-injector | {} | {}",
                        kFolders, kRest));
  inputs.account_type = "microsoft";
  inputs.agent.reset();
  inputs.ram_mb = 512;
  EXPECT_EQ(build(), fmt::format("-Xms512m | -Xmx512m | {} | {}", kFolders, kRest));
}

// Java ends the agent's path at its first "=": such a path is named relative to the game
// directory, the game's working folder, or refused when it cannot be.
TEST_F(LaunchArgumentsTest, AnAgentPathHoldingAnEqualsSignIsNamedFromTheGameDirectory) {
  const testing::GameTree outer;
  const std::filesystem::path parent = outer.folder("mc=1");
  const testing::GameTree equals(parent);
  equals.write("assets/log_configs/log.xml");
  const HeldFolder equals_launch = equals.launch_folder("id");
  inputs.account_type = "elyby";
  const std::string api_root = "https://account.ely.by/api/authlib-injector/";
  // Index 3 is the -javaagent argument: it follows -Xms, -Xmx and the chat-signature flag.
  const auto agent_argument = [&](const std::string& path) {
    inputs.agent = AgentJar{.path = path, .api_root = api_root};
    auto arguments = build_launch_arguments(profile, equals.game_dir(), equals_launch, inputs, Platform::linux());
    return arguments ? arguments->at(3) : arguments.error().display();
  };
  // The jar inside the game directory is written as a bare relative name, which keeps the "=" in
  // the parent folder's name out of the argument.
  EXPECT_EQ(agent_argument(equals.text() + "/authlib-injector.jar"), "-javaagent:authlib-injector.jar=" + api_root);
  EXPECT_EQ(agent_argument("/agent/authlib-injector.jar"), "-javaagent:/agent/authlib-injector.jar=" + api_root);
  // The first jar lies outside the game directory, so no relative name exists. The second is
  // inside, but its relative name still holds an "=".
  for (const std::string& refused : {parent.string() + "/authlib-injector.jar", equals.text() + "/a=b/agent.jar"}) {
    EXPECT_EQ(agent_argument(refused), "Launch error: Java cannot load the authlib-injector agent from " + refused);
  }
}

TEST_F(LaunchArgumentsTest, FailsWithTheStepThatRefuses) {
  profile["arguments"]["jvm"].push_back("-XX:OnError=sh");
  EXPECT_EQ(build(), "Launch error: Version profile contains an unsafe JVM argument: -XX:OnError=sh");
  // Index 3 is the OnError entry pushed above, after the three original jvm entries.
  profile["arguments"]["jvm"].erase(3);
  profile["logging"]["client"]["file"]["id"] = "gone.xml";
  EXPECT_EQ(build(),
            "Launch error: Required security logging configuration is missing; reinstall this Minecraft version");
  // With logging gone, no configuration file is required, so the next refusal comes from the game
  // argument with the unknown placeholder.
  profile.erase("logging");
  profile["arguments"]["game"].push_back("x${y}");
  EXPECT_EQ(build(), "Launch error: Version metadata contains an invalid game argument");
}

TEST_F(LaunchArgumentsTest, ALongClassPathIsPassedThroughItsFile) {
  // 8001 characters. The expected output replaces "-cp" and its value with one argument file in
  // the launch folder.
  const std::string classpath = "/" + std::string(8000, 'c');
  inputs.classpath = classpath;
  EXPECT_EQ(build(),
            fmt::format("-Xms512m | -Xmx2048m | -Dmojang.chat.require_signature=false | {} | -XX:+UseZGC | "
                        "-Dv=1.21 | -Dlog4j.configurationFile=G/assets/log_configs/log.xml | @L/classpath.args | "
                        "a.Main | --username | Steve",
                        kFolders));
}

}  // namespace
}  // namespace qv
