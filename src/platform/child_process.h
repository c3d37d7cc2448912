#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "fs/unique_fd.h"

namespace qv {

// How to start a child. The program is a path; no PATH search is made.
struct ChildCommand {
  std::string program;
  std::vector<std::string> args;  // after argv[0], which is `program`
  std::optional<std::string> working_dir;
  // Pipe standard input to the caller; otherwise it reads /dev/null.
  bool pipe_stdin = false;
};

// A started child in its own session (so it outlives the launcher), with the
// caller's ends of its pipes. The pipes are close-on-exec in this process. Its
// environment is child_environment() (platform/launcher_environment.h).
struct ChildProcess {
  pid_t pid = -1;
  UniqueFd stdin_pipe;  // only with pipe_stdin
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;
};

Result<ChildProcess> spawn_child(const ChildCommand& command);

// Waits for the child to end: its exit code, or -N for a death by signal N.
Result<int> wait_child(pid_t pid);

// Ends the child's whole session group at once.
void kill_child_group(pid_t pid);

// Which part of an output longer than the cap is kept.
enum class OutputKeep { Head, Tail };

// A time-out that never comes: the run waits for the child however long it takes.
inline constexpr std::chrono::milliseconds no_timeout = std::chrono::milliseconds::max();

struct CapturedRun {
  int exit_code = 0;    // as wait_child gives it
  bool timed_out = false;
  // At most the cap each: the first or the last bytes; the rest is read and dropped.
  std::string stdout_text;
  std::string stderr_text;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
};

// Runs a child to its end with both outputs captured. Past the time-out the
// child's group is killed and `timed_out` is set; the run still answers.
Result<CapturedRun> run_captured(const ChildCommand& command, std::chrono::milliseconds timeout,
                                 std::size_t output_cap, OutputKeep keep = OutputKeep::Head);

// run_captured for a child already started: reads both of its pipes to their
// end, then waits for it. The pipes are closed on every path.
Result<CapturedRun> capture_child(ChildProcess child, std::chrono::milliseconds timeout, std::size_t output_cap,
                                  OutputKeep keep = OutputKeep::Head);

}  // namespace qv
