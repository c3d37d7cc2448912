#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "version/optifine_names.h"

namespace qv {

struct PatcherRun {
  std::filesystem::path java;
  std::filesystem::path installer;
  std::filesystem::path vanilla_jar;
  std::filesystem::path output_jar;
  std::filesystem::path working_dir;
  std::chrono::milliseconds timeout{300'000};
  // Only the end of the error output is of use; more is dropped from the front.
  std::size_t output_cap = 8 * 1024 * 1024;
};

// Runs "java -cp installer optifine.Patcher vanilla installer output" to its end.
// Past the time-out the patcher's whole process group is killed.
TextResult<void> run_optifine_patcher(const PatcherRun& run);

// "exit code: N"; a code with the top bit of 32 set is shown in hexadecimal
// ("exit code: 0xc0000005"); a death by signal N arrives as -N.
std::string exit_status_text(std::int64_t code);

// The failure text of a patcher that ended with `code` and wrote `error_output`.
std::string patcher_failure_text(std::int64_t code, std::string_view error_output);

}  // namespace qv
