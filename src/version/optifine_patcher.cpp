/*
 * Runs the installer's patcher class in a child Java process and turns its outcome into a text.
 * The outcome is success, a time-out, or the exit status with the last non-blank line the patcher
 * wrote to its error stream.
 */
#include "version/optifine_patcher.h"

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "platform/child_process.h"
#include "version/optifine_io.h"
#include "core/utf8.h"

namespace qv {

TextResult<void> run_optifine_patcher(const PatcherRun& run) {
  const ChildCommand command{
      .program = run.java.string(),
      .args = {"-cp", run.installer.string(), "optifine.Patcher", run.vanilla_jar.string(), run.installer.string(),
               run.output_jar.string()},
      .working_dir = run.working_dir.string(),
  };
  // Only the tail of the output, up to output_cap, is kept, and a failure to start becomes plain
  // text.
  auto finished = map_io_result(run_captured(command, run.timeout, run.output_cap, OutputKeep::Tail));
  if (!finished) return std::unexpected(std::move(finished.error()));
  // The time-out is tested before the exit code, so a killed run always reads as timed out.
  if (finished->timed_out) return std::unexpected("OptiFine patcher timed out");
  if (finished->exit_code != 0) return std::unexpected(patcher_failure_text(finished->exit_code, finished->stderr_text));
  return {};
}

std::string exit_status_text(std::int64_t code) {
  // Values from 0x80000000 to 0xFFFFFFFF print in hex, so 3221225477 gives "0xc0000005". Negative
  // and smaller codes print in decimal, so -9 gives "exit code: -9".
  if (code >= 0x80000000LL && code <= 0xFFFFFFFFLL) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", code);
}

std::string patcher_failure_text(std::int64_t code, std::string_view error_output) {
  const std::string text = utf8_lossy(error_output);
  std::string_view rest = text;
  // Walks lines from the end, dropping a trailing CR and trimming Unicode white space, so "Error:
  // x\r\n\n" gives "Error: x". Output with no non-blank line gives the status alone.
  while (!rest.empty()) {
    const std::size_t break_at = rest.rfind('\n');
    std::string_view line = break_at == std::string_view::npos ? rest : rest.substr(break_at + 1);
    rest = break_at == std::string_view::npos ? std::string_view{} : rest.substr(0, break_at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = trim_unicode_white_space(line);
    if (!trimmed.empty()) return fmt::format("OptiFine patcher failed ({}): {}", exit_status_text(code), trimmed);
  }
  return fmt::format("OptiFine patcher failed: {}", exit_status_text(code));
}

}  // namespace qv
