#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launch/launch_arguments.h"
#include "launch_fixture.h"

namespace qv {
namespace {

struct LaunchArgumentsTest : ::testing::Test {
  LaunchArgumentsTest() { tree.write("assets/log_configs/log.xml"); }

  testing::GameTree tree;
  HeldFolder launch = tree.launch_folder("id");
  Json profile = {
      {"mainClass", "a.Main"},
      {"logging", {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"}, {"file", {{"id", "log.xml"}}}}}}},
      {"arguments",
       {{"jvm", {"-Dv=${version_name}", "-cp", "${classpath}"}}, {"game", {"--username", "${auth_player_name}"}}}}};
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
      for (const auto& [from, to] :
           {std::pair{launch.path, std::string("L")}, std::pair{tree.text(), std::string("G")}}) {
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

TEST_F(LaunchArgumentsTest, FailsWithTheStepThatRefuses) {
  profile["arguments"]["jvm"].push_back("-XX:OnError=sh");
  EXPECT_EQ(build(), "Launch error: Version profile contains an unsafe JVM argument: -XX:OnError=sh");
  profile["arguments"]["jvm"].erase(3);
  profile["logging"]["client"]["file"]["id"] = "gone.xml";
  EXPECT_EQ(build(),
            "Launch error: Required security logging configuration is missing; reinstall this Minecraft version");
  profile.erase("logging");
  profile["arguments"]["game"].push_back("x${y}");
  EXPECT_EQ(build(), "Launch error: Version metadata contains an invalid game argument");
}

TEST_F(LaunchArgumentsTest, ALongClassPathIsPassedThroughItsFile) {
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
