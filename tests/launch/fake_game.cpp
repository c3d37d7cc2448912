/*
 * Builds a throwaway game install for launch tests. The fake game and agent Java sources are
 * compiled once with javac, and their class bytes are packed into JARs through build_zip.
 * install_fake_version writes the profile from fake_version_profile, a padded client JAR, two
 * library JARs, an empty asset index and a logging config under the game directory. fake_agent_jar
 * reuses the same compiled classes. The first call that needs the classes runs the compile, and a
 * failed compile surfaces there as a runtime_error.
 */
#include "fake_game.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zip_builder.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Streams the whole file in binary mode. A file that cannot be opened yields an empty string,
// which fake_classes treats as a failed compile.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Parent folders are created first, so a deep path such as versions/<id>/<id>.json or a library
// path is written in one call. An existing file is overwritten.
void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Both classes, compiled once per test program.
struct FakeClasses {
  std::string game;
  std::string agent;
};

// The function-local static runs the lambda on the first call only. If the lambda throws, the
// static stays uninitialised and the next call tries the compile again.
const FakeClasses& fake_classes() {
  static const FakeClasses classes = [] {
    // mkdtemp rewrites the trailing XXXXXX inside the buffer, so the pattern must be a mutable
    // string passed through data().
    std::string pattern = (fs::temp_directory_path() / "qv-fake-game-XXXXXX").string();
    const fs::path out = ::mkdtemp(pattern.data());
    const std::string sources = QV_LAUNCH_JAVA_DIR;
    // The paths are single-quoted for the shell. --release 8 makes the classes loadable by any
    // Java 8 or newer runtime, and 2>&1 folds javac's errors into the test output.
    const std::string command = "javac -nowarn --release 8 -d '" + out.string() + "' '" + sources +
                                "/net/minecraft/client/main/Main.java' '" + sources + "/fake/Agent.java' 2>&1";
    const bool compiled = std::system(command.c_str()) == 0;
    // javac lays out class files by package under -d, so both are read back before the folder is
    // removed.
    FakeClasses found{read_bytes(out / "net/minecraft/client/main/Main.class"), read_bytes(out / "fake/Agent.class")};
    std::error_code ignored;
    fs::remove_all(out, ignored);
    // The check runs after the cleanup, so the temporary folder is removed even when compiling
    // fails.
    if (!compiled || found.game.empty() || found.agent.empty()) throw std::runtime_error("javac failed: " + command);
    return found;
  }();
  return classes;
}

std::string jar_of(std::vector<RawZipEntry> entries) { return build_zip(entries); }

// Gives a library entry with downloads.artifact.path set to the given path, and a URL built from
// the same path.
Json library(std::string_view name, std::string_view path) {
  return {{"name", name},
          {"downloads", {{"artifact", {{"path", path}, {"url", "https://libraries.minecraft.net/" + std::string(path)}}}}}};
}

}  // namespace

// Returns the profile that install_fake_version writes. The fake game gets every common
// placeholder plus --exitCode, so a test can choose the process exit status, e.g. exit_code 3 adds
// "--exitCode", "3".
Json fake_version_profile(const FakeVersion& version) {
  Json game = {"--username",    "${auth_player_name}", "--version",     "${version_name}",    "--gameDir",
               "${game_directory}", "--assetsDir",     "${assets_root}", "--assetIndex",     "${assets_index_name}",
               "--uuid",        "${auth_uuid}",        "--accessToken", "${auth_access_token}", "--userType",
               "${user_type}",  "--exitCode",          std::to_string(version.exit_code)};
  // With hold, the game also receives the name of the release file to wait for in its working
  // folder.
  if (version.hold) {
    game.push_back("--holdUntil");
    game.push_back(kFakeGameRelease);
  }
  return {
      {"id", version.id},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"javaVersion", {{"component", "java-runtime-fake"}, {"majorVersion", version.java_major}}},
      {"assetIndex", {{"id", "fake-assets"}}},
      {"logging",
       {{"client",
         {{"argument", "-Dlog4j.configurationFile=${path}"},
          {"file", {{"id", "client-fake.xml"}}},
          {"type", "log4j2-xml"}}}}},
      {"libraries",
       {library("org.example:alpha:1.0", kFakeLibraryPaths[0]), library("org.example:beta:2.0", kFakeLibraryPaths[1])}},
      {"arguments",
       {{"game", game},
        {"jvm",
         {"-Dfake.launcher=${launcher_name}",
          {{"rules", {{{"action", "allow"}, {"os", {{"name", "linux"}}}}}}, {"value", "-Dfake.os=linux"}},
          "-cp",
          "${classpath}"}}}},
  };
}

void install_fake_version(const fs::path& game_dir, const FakeVersion& version) {
  const fs::path folder = game_dir / "versions" / version.id;
  // The profile is written with two-space indentation next to the client JAR, which takes the same
  // base name.
  write_bytes(folder / (version.id + ".json"), fake_version_profile(version).dump(2));
  // Padded: the installed-version list counts no client JAR below 100000 bytes.
  write_bytes(folder / (version.id + ".jar"),
              jar_of({zip_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"),
                      zip_entry("net/minecraft/client/main/Main.class", fake_classes().game),
                      zip_entry("padding.bin", std::string(120000, 'p'))}));
  // Each library JAR holds one text entry containing its own path, so the two JARs differ from
  // each other.
  for (std::string_view path : kFakeLibraryPaths) {
    write_bytes(game_dir / "libraries" / path, jar_of({zip_entry("library.txt", path)}));
  }
  // The index lists no objects, so the install needs no asset files.
  write_bytes(game_dir / "assets/indexes/fake-assets.json", R"({"objects":{}})");
  write_bytes(game_dir / "assets/log_configs/client-fake.xml", "<Configuration/>\n");
}

// The manifest's Premain-Class makes the JVM run fake.Agent when the JAR is given as a -javaagent.
// The padding entry holds `size` filler bytes.
std::string fake_agent_jar(std::size_t size) {
  const std::string manifest = "Manifest-Version: 1.0\r\nPremain-Class: fake.Agent\r\n\r\n";
  std::string jar = jar_of({zip_entry("META-INF/MANIFEST.MF", manifest), zip_entry("fake/Agent.class", fake_classes().agent),
                            zip_entry("padding.bin", std::string(size, 'p'))});
  return jar;
}

}  // namespace qv::testing
