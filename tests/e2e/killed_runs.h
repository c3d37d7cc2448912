#pragma once

#include <stdlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "platform/child_process.h"
#include "qv_invoke_run.h"

namespace qv::test {

// qv-invoke runs killed at random moments, as a player's desktop may kill the
// launcher: each run is started, left to work for a random time within
// `span`, then killed with SIGKILL.
class KilledRuns {
 public:
  // The runs use `home` as HOME, the launcher's data below "data" (this test's
  // own process environment, which each test program has to itself).
  explicit KilledRuns(const std::filesystem::path& home) : home_(home), random_(std::random_device{}()) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  }

  // The time a whole run of the script takes here (the shorter of two, each
  // after `prepare`), so that kills fall all along its work whatever the
  // machine's load.
  template <class Prepare>
  std::chrono::microseconds time_whole_run(const std::vector<Json>& steps, Prepare prepare) {
    auto shortest = std::chrono::microseconds::max();
    for (int run = 0; run < 2; ++run) {
      prepare();
      const auto start = std::chrono::steady_clock::now();
      const InvokeRun whole = run_qv_script(QV_INVOKE_PATH, home_ / "timed.jsonl", steps,
                                            {"--credentials", "memory"}, home_environment(home_));
      EXPECT_EQ(whole.status, 0);
      shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }
    return shortest;
  }

  // Starts the script and kills it at a random moment within `span`; whether
  // it was still running then.
  bool kill_within(const std::vector<Json>& steps, std::chrono::microseconds span) {
    write_qv_script(home_ / "killed.jsonl", steps);
    auto child = spawn_child(ChildCommand{
        .program = QV_INVOKE_PATH, .args = {"--credentials", "memory", "--script", (home_ / "killed.jsonl").string()},
        .working_dir = {}});
    EXPECT_TRUE(child) << child.error().text;
    if (!child) return false;
    std::uniform_int_distribution<std::int64_t> moment(0, span.count());
    // Not a wait for anything: the moment of the kill is the point of the test.
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random_)));
    ::kill(child->pid, SIGKILL);
    return wait_child(child->pid).value_or(0) == -SIGKILL;
  }

  // One more run, to its end.
  InvokeRun run(const std::vector<Json>& steps) {
    return run_qv_script(QV_INVOKE_PATH, home_ / "next.jsonl", steps, {"--credentials", "memory"},
                         home_environment(home_));
  }

 private:
  std::filesystem::path home_;
  std::mt19937_64 random_;
};

// Every regular file below `root` whose bytes hold `secret`.
inline std::vector<std::string> files_holding(const std::filesystem::path& root, const std::string& secret) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && read_text(entry.path()).find(secret) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

}  // namespace qv::test
