/*
 * Tests read_jvm_arguments and logging_argument. read() wraps a jvm list into a profile and seeds
 * the argument vector with "-Xmx1m". It skips that seed when joining with " | ", so only what
 * read_jvm_arguments appended is compared, and errors come back as display text. The tables cover
 * placeholder filling, arguments the launch supplies itself, rule filtering by platform, refused
 * arguments, count and size bounds, and the logging configuration argument.
 */
#include <gtest/gtest.h>

#include "launch/jvm_arguments.h"
#include "launch_fixture.h"

namespace qv {
namespace {

// The arguments appended for a profile whose `arguments.jvm` is `jvm`, joined
// with " | ", or the error.
std::string read(const Json& jvm, const Json& asset_index = nullptr, const Platform& platform = Platform::linux()) {
  // assetIndex is set only when one is given. Otherwise ${assets_index_name} fills as "legacy".
  Json profile = {{"arguments", {{"jvm", jvm}}}};
  if (!asset_index.is_null()) profile["assetIndex"] = {{"id", asset_index}};
  std::vector<std::string> arguments{"-Xmx1m"};
  // The game directory is "/g" and the version name "1.20.1", so the library directory expands to
  // "/g/libraries".
  auto done = read_jvm_arguments(profile, arguments, "/g", "1.20.1", platform);
  if (!done) return done.error().display();
  std::string text;
  // Starting at index 1 leaves out the "-Xmx1m" seed.
  for (std::size_t i = 1; i < arguments.size(); ++i) text += (i > 1 ? " | " : "") + arguments[i];
  return text;
}

// The exact error expected when an argument is refused.
std::string unsafe(std::string_view argument) {
  return "Launch error: Version profile contains an unsafe JVM argument: " + std::string(argument);
}

// Expected fills: launcher_name gives Quorvane, and both library placeholders give /g/libraries.
// The classpath separator is ":" here and ";" on Windows. The classpath, natives-path and
// unsafe-memory-access arguments are dropped without error. An osx rule, an x86 rule or an
// unenabled feature drops its value. Non-string items are skipped, and a jvm that is not a list
// adds nothing.
TEST(JvmArguments, FillsInPlaceholdersAndDropsWhatTheLaunchSupplies) {
  const std::pair<Json, std::string> cases[] = {
      {{"-Dfml.ignoreInvalidMinecraftCertificates=true"}, "-Dfml.ignoreInvalidMinecraftCertificates=true"},
      {{"-DlauncherName=${launcher_name}", "-Dv=${launcher_version}"}, "-DlauncherName=Quorvane | -Dv=1.4.0"},
      {{"-DlibraryDirectory=${library_directory}", "-Dl=${libraries_directory}/x", "-Dg=${game_directory}"},
       "-DlibraryDirectory=/g/libraries | -Dl=/g/libraries/x | -Dg=/g"},
      {{"-DignoreList=a,${version_name}.jar", "-Da=${assets_index_name}"}, "-DignoreList=a,1.20.1.jar | -Da=legacy"},
      {{"-p", "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar"},
       "-p | /g/libraries/a.jar:/g/libraries/b.jar"},
      {{"-cp", "${classpath}", "-Djava.library.path=${natives_directory}", "-Dx=${natives_directory}/jna",
        "--sun-misc-unsafe-memory-access=allow", "-XX:+UseG1GC"},
       "-XX:+UseG1GC"},
      // Objects count when their rules allow; values may be lists; other elements are ignored.
      {{{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}, {"value", {"-XstartOnFirstThread"}}},
        {{"rules", {{{"action", "allow"}, {"os", {{"arch", "x86"}}}}}}, {"value", "-Xss1M"}},
        {{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}}, {"value", "-Dr=1"}},
        {{"value", {"-Da=1", 5, "-Db=2"}}},
        7,
        nullptr,
        {{"value", 3}}},
       "-Da=1 | -Db=2"},
      // The Windows heap-dump name of Mojang's profiles is a plain file name.
      {{{{"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}},
         {"value", "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"}}},
       ""},
  };
  for (const auto& [jvm, expected] : cases) EXPECT_EQ(read(jvm), expected) << jvm;
  EXPECT_EQ(read({"-Da=${assets_index_name}"}, "17"), "-Da=17");
  EXPECT_EQ(read({"-p", "a${classpath_separator}b"}, nullptr, Platform::windows()), "-p | a;b");
  EXPECT_EQ(
      read({{{"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}},
             {"value", "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"}}},
           nullptr, Platform::windows()),
      "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
  EXPECT_EQ(read(Json::object()), "");
  EXPECT_EQ(read("-Da=b"), "");
}

// Each argument here must come back with the unsafe error. "-xms1g" shows that matching ignores
// case. An empty argument and one of 8193 bytes are refused, while 8192 bytes pass.
TEST(JvmArguments, RefusesArgumentsThatCouldTakeOverTheJvm) {
  const std::string long_dump = "-XX:HeapDumpPath=" + std::string(186, 'a') + ".hprof";
  const std::string cases[] = {
      "-Xmx2G",
      "-xms1g",
      "-Xss4M",
      "-javaagent:/x.jar",
      "-agentlib:jdwp=transport=dt_socket",
      "-agentpath:/x.so",
      "-Xrunhprof",
      "-Xbootclasspath/a:/x.jar",
      "-Djava.library.path=/x",
      "-Dorg.lwjgl.librarypath=/x",
      "-Dsun.boot.library.path=/x",
      "-Djava.system.class.loader=X",
      "-Djava.security.manager=allow",
      "-Djava.security.properties=/x",
      "-Djavax.net.ssl.trustStore=/x",
      "-Dcom.sun.management.jmxremote.port=1",
      "-Dlog4j.configuration=/x",
      "-Dlog4j.configurationFile=/x",
      "-XX:OnError=sh",
      "-XX:OnOutOfMemoryError=sh",
      "-XX:ErrorFile=/x",
      "-XX:LogFile=/x",
      "-XX:StartFlightRecording",
      "-XX:FlightRecorderOptions=x",
      "-XX:Flags=/x",
      "-XX:SharedArchiveFile=/x",
      "-XX:ReplayDataFile=/x",
      "@/tmp/args",
      "-Dx=${user_home}",
      "-Dx=a\tb",
      "",
      std::string(8193, 'a'),
      "-XX:HeapDumpPath=dir/x.hprof",
      "-XX:HeapDumpPath=.x.hprof",
      "-XX:HeapDumpPath=a..b.hprof",
      "-XX:HeapDumpPath=x.bin",
      "-XX:HeapDumpPath=%p x.hprof",
      long_dump + "x",
  };
  for (const auto& argument : cases) EXPECT_EQ(read({argument}), unsafe(argument)) << argument;
  // A heap-dump path must be a bare file name ending in .hprof, in either case, and "%p" is
  // allowed. A directory part, a leading dot, "..", a space or another extension is refused. The
  // 192-character name in long_dump passes.
  EXPECT_EQ(read({long_dump, "-XX:HeapDumpPath=java_%p.HPROF"}), long_dump + " | -XX:HeapDumpPath=java_%p.HPROF");
  EXPECT_EQ(read({std::string(8192, 'a')}), std::string(8192, 'a'));
}

TEST(JvmArguments, BoundsHowManyArgumentsAProfileAdds) {
  // 512 arguments of 5 bytes joined by 511 three-byte separators give 512 × 5 + 511 × 3 = 4093
  // characters. A 513th argument fails.
  EXPECT_EQ(read(Json(std::vector<Json>(512, "-Da=b"))).size(), 512 * 5 + 511 * 3);
  EXPECT_EQ(read(Json(std::vector<Json>(513, "-Da=b"))),
            "Launch error: Version profile contains too many JVM arguments");
  // 65536 bytes in all pass; one more fails.
  Json jvm(std::vector<Json>(8, std::string(8192, 'a')));
  // 8 × 8192 = 65536 bytes pass. The extra "b" reports the same "too many" error as the count
  // limit.
  EXPECT_EQ(read(jvm).size(), 8 * 8192 + 7 * 3);
  jvm.push_back("b");
  EXPECT_EQ(read(jvm), "Launch error: Version profile contains too many JVM arguments");
}

// The argument must point to an existing file under assets/log_configs. No logging section gives
// nullopt, and a "file" that is not an object gives no argument. The failures cover a non-string
// or unsafe id (empty, "..", a path, a colon), a missing file or a folder in its place, no
// argument, and extra text after ${path}.
TEST(JvmArguments, TheLoggingArgumentNamesThePresentConfigurationFile) {
  testing::GameTree tree;
  tree.write("assets/log_configs/client-1.12.xml", "<Configuration/>");
  tree.folder("assets/log_configs/folder.xml");
  auto logging = [&](Json client) {
    auto argument = logging_argument(Json{{"logging", {{"client", std::move(client)}}}}, tree.game_dir());
    if (!argument) return argument.error().display();
    return argument->value_or("none");
  };
  const Json fine = {{"argument", "-Dlog4j.configurationFile=${path}"}, {"file", {{"id", "client-1.12.xml"}}}};
  EXPECT_EQ(logging(fine), "-Dlog4j.configurationFile=" + tree.text() + "/assets/log_configs/client-1.12.xml");
  EXPECT_EQ(logging_argument(Json::object(), tree.game_dir()).value(), std::nullopt);
  EXPECT_EQ(logging(Json{{"file", "client.xml"}}), "none");

  const std::pair<Json, std::string> failures[] = {
      {{{"file", {{"id", 5}}}}, "Logging configuration has no filename"},
      {{{"file", {{"id", ""}}}}, "Unsafe logging configuration filename"},
      {{{"file", {{"id", "../client-1.12.xml"}}}}, "Unsafe logging configuration filename"},
      {{{"file", {{"id", "c:x.xml"}}}}, "Unsafe logging configuration filename"},
      {{{"file", {{"id", ".."}}}}, "Unsafe logging configuration filename"},
      {{{"file", {{"id", "gone.xml"}}}},
       "Required security logging configuration is missing; reinstall this Minecraft version"},
      {{{"file", {{"id", "folder.xml"}}}},
       "Required security logging configuration is missing; reinstall this Minecraft version"},
      {{{"file", {{"id", "client-1.12.xml"}}}}, "Logging configuration has no JVM argument"},
      {{{"file", {{"id", "client-1.12.xml"}}}, {"argument", "-Dlog4j.configurationFile=${path} -javaagent:x"}},
       "Unsafe logging JVM argument in version metadata"},
  };
  for (const auto& [client, error] : failures) EXPECT_EQ(logging(client), "Launch error: " + error) << client;
}

}  // namespace
}  // namespace qv
