#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "rename_faults.h"

namespace qv::testing {

// Runs `operation` in a child process that ends itself just before its
// `nth` counted step, as a launcher killed there would; whether it ended
// there (false: the operation finished first).
inline bool run_killed_at(std::size_t nth, FaultSteps steps, const std::function<void()>& operation) {
  const pid_t child = ::fork();
  if (child == 0) {
    arm_rename_fault(nth, RenameFault::Crash, nullptr, steps);
    operation();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == kCrashStatus;
}

// The names of the steps that `operation`, run here, takes.
inline std::vector<std::string> steps_of(FaultSteps steps, const std::function<void()>& operation) {
  arm_rename_fault(0, RenameFault::Fail, nullptr, steps);
  operation();
  auto taken = counted_steps();
  disarm_rename_fault();
  return taken;
}

}  // namespace qv::testing
