/*
 * Table tests for the single-name and relative-path checks, for mapping library coordinates to
 * repository paths, and for picking a native classifier key; each row pairs an input with the
 * expected verdict or result.
 */
#include <gtest/gtest.h>

#include "fs/library_path.h"
#include "fs/safe_path.h"

namespace qv {
namespace {

// A trailing "/" or "/." is accepted, and names up to 255 bytes pass while 256 fail. Separators,
// ':', tab, NUL, DEL, "." and ".." are refused.
TEST(SafePaths, FileNames) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1.20.1", true},       {"legacy", true},  {"client-1.12.xml", true}, {"name/", true},
      {"name/.", true},       {".hidden", true}, {"", false},               {std::string(256, 'a'), false},
      {std::string(255, 'a'), true},
      {"a:b", false},         {"a/b", false},    {"a\\b", false},           {"..", false},
      {".", false},           {"./a", false},    {"/a", false},             {"\\a", false},
      {"a\tb", false},        {std::string("a\0b", 3), false},              {"a\x7f", false},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(is_safe_file_name(text), safe) << text;
  // Parsing drops the trailing "/." and keeps the bare name.
  EXPECT_EQ(SafeName::parse("name/.")->text(), "name");
}

TEST(SafePaths, RelativePaths) {
  // Repeated separators and inner "." parts are accepted and removed by parse, but a leading "/"
  // or "./", a backslash, a drive letter, any "..", or a control character is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a/b/c.jar", true}, {"a//b", true},  {"a/./b", true}, {"", false},     {"/a", false},
      {"a\\b", false},     {"C:/a", false}, {"../a", false}, {"a/../b", false}, {"./a", false},
      {"a/\nb", false},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(is_safe_relative_path(text), safe) << text;
  EXPECT_EQ(RelativePath::parse("a//b/./c.jar")->text(), "a/b/c.jar");
}

TEST(LibraryPaths, MavenCoordinates) {
  // A coordinate is group:artifact:version, optionally with a classifier part and an "@ext"
  // suffix. Dots in the group become folders, the file is artifact-version[-classifier].ext, and
  // the extension defaults to jar. For example, org.lwjgl:lwjgl:3.3.1:natives-windows gives
  // org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar. Wrong part counts, empty or spaced
  // parts, empty, dotted or repeated extensions, ".." and a leading dot are refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"net.fabricmc:fabric-loader:0.15.11", "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar"},
      {"org.lwjgl:lwjgl:3.3.1:natives-windows", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"},
      {"de.oceanlabs.mcp:mcp_config:1.20.1@zip", "de/oceanlabs/mcp/mcp_config/1.20.1/mcp_config-1.20.1.zip"},
      {"a:b", std::nullopt},
      {"a:b:c:d:e", std::nullopt},
      {"a::c", std::nullopt},
      {"a:b c:1", std::nullopt},
      {"a:b:1@", std::nullopt},
      {"a:b:1@tar.gz", std::nullopt},
      {"a:b:1@x@y", std::nullopt},
      {"a:..:1", std::nullopt},
      {"a:b:..", std::nullopt},
      {".a:b:1", std::nullopt},
  };
  for (const auto& [coordinate, path] : cases) EXPECT_EQ(maven_library_path(coordinate), path) << coordinate;
}

TEST(LibraryPaths, NativeClassifierKeys) {
  const Json arch_library = Json::parse(R"({"natives": {"windows": "natives-windows-${arch}", "linux": "natives-linux"}})");
  const Json plain_library = Json::parse(R"({"name": "x"})");
  struct Case {
    const Json& library;
    const char* classifiers;
    const Platform& platform;
    std::optional<std::string> key;
  };
  // A library's "natives" entry for the OS wins, with ${arch} filled in to give
  // natives-windows-64. Without that entry the 64-bit Windows key is preferred over the plain one.
  // No matching key, or Linux with only a Windows key, yields nullopt.
  const std::vector<Case> cases = {
      {arch_library, R"({"natives-windows-64": {}, "natives-windows": {}})", Platform::windows(), "natives-windows-64"},
      {plain_library, R"({"natives-windows": {}})", Platform::windows(), "natives-windows"},
      {plain_library, R"({"natives-windows-64": {}, "natives-windows": {}})", Platform::windows(), "natives-windows-64"},
      {plain_library, R"({"natives-osx": {}})", Platform::windows(), std::nullopt},
      {arch_library, R"({"natives-linux": {}, "natives-windows-64": {}})", Platform::linux(), "natives-linux"},
      {plain_library, R"({"natives-windows": {}})", Platform::linux(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(native_classifier_key(c.library, Json::parse(c.classifiers), c.platform), c.key)
        << c.classifiers << " on " << c.platform.os_name;
  }
}

}  // namespace
}  // namespace qv
