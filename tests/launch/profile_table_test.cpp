// Every real version profile, installed as a launch finds it, builds the
// command line written beside this test in expected/. The game directory, a
// 25-byte path, reads "/game" there; whether a class path is long enough for
// an argument file is judged on the real path. A class or module path is
// shown one entry a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <fstream>

#include "core/json_access.h"
#include "java/required_major.h"
#include "launch/classpath.h"
#include "launch/launch_arguments.h"
#include "launch/natives.h"
#include "launch_fixture.h"
#include "version/launch_profile.h"

namespace qv {
namespace {

constexpr std::string_view kLaunchId = "0123456789abcdef0123456789abcdef";

std::string read_expected(const std::string& name) {
  std::ifstream in(std::filesystem::path(QV_LAUNCH_EXPECTED_DIR) / (name + ".txt"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> files_below(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::ranges::sort(files);
  return files;
}

void add_path_list(std::string& text, std::string_view list, char separator) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(separator, start), list.size());
    text += fmt::format("  {}\n", list.substr(start, end - start));
    start = end + 1;
  }
}

// The class path an argument file holds, its escapes undone.
std::string classpath_in_argument_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string content(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(content.starts_with("-cp\n\"") && content.ends_with("\"\n")) << content;
  if (content.size() < 6) return "";
  std::string classpath;
  for (std::size_t i = 5; i + 2 < content.size(); ++i) {
    if (content[i] == '\\') ++i;
    classpath += content[i];
  }
  return classpath;
}

// The natives extracted, then every argument on its own line; the value of
// "-cp" or "-p", and the class path of an argument file, one entry a line.
std::string render(const std::vector<std::string>& natives, const std::vector<std::string>& arguments, char separator) {
  std::string text = "# natives\n";
  for (const auto& file : natives) text += file + "\n";
  text += "# arguments\n";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const bool is_path_list = i > 0 && (arguments[i - 1] == "-cp" || arguments[i - 1] == "-p");
    if (is_path_list) {
      add_path_list(text, arguments[i], separator);
      continue;
    }
    text += arguments[i] + "\n";
    if (arguments[i].starts_with('@'))
      add_path_list(text, classpath_in_argument_file(arguments[i].substr(1)), separator);
  }
  return text;
}

std::uint32_t java_major_of(const Json& profile, std::string_view version_id) {
  const Json* major = json_at(profile, {"javaVersion", "majorVersion"});
  if (major != nullptr && major->is_number_integer() && major->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(major->get<std::int64_t>());
  }
  return required_java_major(version_id);
}

std::string command_line_text(const testing::ProfileFixture& fixture, const Platform& platform) {
  testing::GameTree tree;
  testing::install_for_launch(tree, fixture, testing::installed_profile(fixture));
  const GameDir game_dir = tree.game_dir();

  // The catalogue refuses some old profiles (1.5.2 starts the launch wrapper
  // without a tweaker); their command line is still built, from the file itself.
  std::string text;
  auto profile = resolve_launch_profile(game_dir.path(), fixture.version_id, fixture.loader);
  if (!profile) {
    text = fmt::format("# not resolved: {}\n", profile.error().display());
    profile = testing::installed_profile(fixture);
  }
  auto classpath = collect_classpath(*profile, game_dir, fixture.version_id, platform);
  EXPECT_TRUE(classpath) << classpath.error().display();
  if (!classpath) return "";
  const HeldFolder launch_folder = tree.launch_folder(kLaunchId);
  const HeldFolder natives = tree.held(".quorvane/runtime/" + std::string(kLaunchId) + "/natives");
  auto extracted = extract_natives(*profile, game_dir, natives, platform);
  EXPECT_TRUE(extracted) << extracted.error().display();

  const std::string main_class = json_string_at(*profile, {"mainClass"}).value_or("");
  const LaunchArgumentInputs inputs{
      .version_id = fixture.version_id,
      .java_major = java_major_of(*profile, fixture.version_id),
      .ram_mb = 4096,
      .account_type = "microsoft",
      .username = "Tester_42",
      .uuid = "0f6e1c3a2b4d4e8f9a7b6c5d4e3f2a1b",
      .access_token = "test-access-token",
      .extra_jvm_args = " -XX:+UseG1GC  -Xmx8G\t-XX:MaxGCPauseMillis=50 ",
      .classpath = *classpath,
      .main_class = main_class,
      .server = "Play.Example.org:25570",
  };
  auto arguments = build_launch_arguments(*profile, game_dir, launch_folder, inputs, platform);
  EXPECT_TRUE(arguments) << arguments.error().display();
  if (!arguments) return "";
  for (const auto& argument : *arguments) EXPECT_EQ(argument.find("${"), std::string::npos) << argument;

  text += render(files_below(tree.root() / natives.path), *arguments, platform.classpath_separator);
  return replace_all(text, tree.text(), "/game");
}

TEST(ProfileTable, EveryFixtureProfileBuildsItsExpectedCommandLine) {
  for (const auto& fixture : testing::profile_fixtures()) {
    SCOPED_TRACE(fixture.name);
    EXPECT_EQ(command_line_text(fixture, Platform::linux()), read_expected(fixture.name));
  }
}

TEST(ProfileTable, WindowsChoosesItsOwnLibrariesNativesAndSeparator) {
  for (const auto& fixture : testing::profile_fixtures()) {
    if (fixture.name != "1.12.2" && fixture.name != "1.21.11") continue;
    SCOPED_TRACE(fixture.name);
    EXPECT_EQ(command_line_text(fixture, Platform::windows()), read_expected(fixture.name + ".windows"));
  }
}

}  // namespace
}  // namespace qv
