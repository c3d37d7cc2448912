// Prepares the full command line of a 1.21.1 Fabric launch (profile
// resolution, class path, natives, arguments) and runs `java -version`,
// alternately, and compares the two median wall times.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <vector>

#include "core/json_access.h"
#include "fs/dir_ops.h"
#include "launch/classpath.h"
#include "launch/launch_arguments.h"
#include "launch/natives.h"
#include "launch_fixture.h"
#include "version/launch_profile.h"

// Passed to posix_spawnp below so that java inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy and takes the upper middle element. For [4, 1, 3, 2] that is index 2, value
// 3. It needs at least one value, and main supplies one per counted round, with at least one
// round.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// One launch's preparation, as the pipeline runs it; the number of arguments.
qv::Result<std::size_t> prepare(const std::string& game_text, int round) {
  // Each step below returns the first error it meets, so a failed round stops before any later
  // step runs.
  auto game_dir = qv::resolve_game_dir(game_text, false);
  if (!game_dir) return qv::fail(game_dir.error());
  auto profile = qv::resolve_launch_profile(game_dir->path(), "1.21.1", "fabric");
  if (!profile) return qv::fail(profile.error());
  const auto& platform = qv::Platform::host();
  auto classpath = qv::collect_classpath(*profile, *game_dir, "1.21.1", platform);
  if (!classpath) return qv::fail(classpath.error());

  // The round number, zero-padded to 32 hex digits, names a separate runtime folder for each
  // round. Round 10 gives thirty zeros followed by "0a".
  const std::string id = fmt::format("{:032x}", round);
  auto launch_fd = game_dir->open_dir(*qv::RelativePath::parse(".quorvane/runtime/" + id), true);
  if (!launch_fd) return qv::fail(launch_fd.error());
  qv::HeldFolder launch{std::move(*launch_fd), fmt::format("{}/.quorvane/runtime/{}", game_text, id)};
  auto natives_fd = qv::open_subdirectory(launch.fd.get(), *qv::RelativePath::parse("natives"), true);
  auto temp_fd = qv::open_subdirectory(launch.fd.get(), *qv::RelativePath::parse("temp"), true);
  // Either folder failing is reported with one shared message; the underlying errors are dropped.
  if (!natives_fd || !temp_fd) return qv::fail(qv::AppError::io("cannot make the launch folders"));
  const qv::HeldFolder natives{std::move(*natives_fd), launch.path + "/natives"};
  // Natives are extracted into this round's natives folder before the arguments are built.
  if (auto extracted = qv::extract_natives(*profile, *game_dir, natives, platform); !extracted) {
    return qv::fail(extracted.error());
  }
  // A profile without a mainClass string gives an empty main class rather than an error.
  const std::string main_class = qv::json_string_at(*profile, {"mainClass"}).value_or("");
  // Fixed inputs, so every round builds the same argument list from the same profile.
  const qv::LaunchArgumentInputs inputs{.version_id = "1.21.1",
                                        .java_major = 21,
                                        .ram_mb = 4096,
                                        .account_type = "microsoft",
                                        .username = "Tester_42",
                                        .uuid = "0f6e1c3a2b4d4e8f9a7b6c5d4e3f2a1b",
                                        .access_token = "token",
                                        .extra_jvm_args = "-XX:+UseG1GC",
                                        .classpath = *classpath,
                                        .main_class = main_class,
                                        .server = "play.example.org"};
  auto arguments = qv::build_launch_arguments(*profile, *game_dir, launch, inputs, platform);
  if (!arguments) return qv::fail(arguments.error());
  return arguments->size();
}

// Runs `java -version` with stdout and stderr sent to /dev/null and waits for it. The result is
// true only when the spawn succeeds and the child exits normally with status 0.
bool run_java_version(const char* java) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(java), const_cast<char*>("-version"), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, java, &actions, nullptr, argv, environ);
  // The actions are read only by the spawn call, so they can be released right after it.
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* java = argc > 1 ? argv[1] : "java";
  // The second argument sets the round count. Values below 1, including text that atoi reads as 0,
  // are raised to 1.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

  // A game directory on a real disk, not in memory: the class path check reads every library's metadata.
  const qv::testing::GameTree tree(std::filesystem::temp_directory_path());
  const qv::testing::ProfileFixture fixture{"fabric-1.21.1", "1.21.1", "fabric"};
  const qv::Json profile = qv::testing::installed_profile(fixture);
  qv::testing::install_for_launch(tree, fixture, profile);
  const std::string tree_text = tree.text();

  std::vector<double> prepare_ms;
  std::vector<double> java_ms;
  std::size_t argument_count = 0;
  // Runs rounds + 1 iterations. Preparation and the java run alternate within each round, so both
  // are timed under the same conditions.
  for (int round = 0; round <= rounds; ++round) {
    const auto start = Clock::now();
    auto prepared = prepare(tree_text, round);
    const auto middle = Clock::now();
    if (!prepared) {
      fmt::print(stderr, "{}\n", prepared.error().display());
      return 1;
    }
    if (!run_java_version(java)) {
      fmt::print(stderr, "cannot run {} -version\n", java);
      return 1;
    }
    const auto end = Clock::now();
    // Each round builds the same list, so keeping the last count is enough for the report.
    argument_count = *prepared;
    // The first round warms both caches and is not counted.
    if (round == 0) continue;
    prepare_ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
    java_ms.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
  }
  const double prepare_median = median(prepare_ms);
  const double java_median = median(java_ms);
  fmt::print("libraries: {}, arguments: {}, rounds: {}\n", profile["libraries"].size(), argument_count, rounds);
  fmt::print("prepare       median {:8.3f} ms  min {:8.3f} ms\n", prepare_median, std::ranges::min(prepare_ms));
  fmt::print("java -version median {:8.3f} ms  min {:8.3f} ms\n", java_median, std::ranges::min(java_ms));
  // The prepare median as a percentage of the java median. For example, 12 ms against 48 ms prints
  // 25.00 %.
  fmt::print("ratio (medians) {:.2f} %\n", 100.0 * prepare_median / java_median);
  return 0;
}
