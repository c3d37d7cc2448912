/*
 * Runs a loader installer as a Java child process against the game directory and judges the
 * result. run_loader_installer skips the run when the patched client is already complete.
 * Otherwise it writes the installer bytes to a run-named hidden JAR, gets a Java runtime, swaps in
 * the template launcher_profiles.json, runs the installer and restores the user's file. It then
 * combines the run's result with the restore's. The output goes to an install log. A non-zero exit
 * still counts as success when the patched client is complete afterwards; otherwise the error
 * carries the log location and the last lines of stderr.
 */
#include "download/installer_run.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "core/utf8.h"
#include "download/download_events.h"
#include "download/installer_files.h"
#include "download/installer_launcher_profiles.h"
#include "download/installer_patched_artifact.h"
#include "fs/atomic_write.h"
#include "fs/dir_ops.h"
#include "fs/temp_file_guard.h"

namespace qv {
namespace {

std::string with_marker(std::string tail, bool truncated) {
  if (!truncated) return tail;
  // The marker goes first, so a reader sees that the text starts partway through the output.
  return std::string(installer_output_truncated) + tail;
}

// Combines the run's result with the restore that followed it.
Result<InstallerOutput> after_restore(Result<InstallerOutput> run, Result<void> restored, std::string_view label) {
  // When both fail, one error carries both messages. A failed run wins over a restore that
  // succeeded. A run that succeeded becomes an error when the restore failed.
  if (!run && !restored) {
    return fail(AppError::download(fmt::format("{}; launcher_profiles.json restoration also failed: {}",
                                               run.error().display(), restored.error().display())));
  }
  if (!run) return run;
  if (!restored) {
    return fail(
        AppError::download(fmt::format("{} installer completed, but launcher_profiles.json could not be restored: {}",
                                       label, restored.error().display())));
  }
  return run;
}

}  // namespace

Result<InstallerOutput> run_installer_process(const ChildCommand& command, std::string_view label) {
  auto child = spawn_child(command);
  if (!child) {
    return fail(AppError::launch(fmt::format("Failed to run {} installer: {}", label, child.error().text)));
  }
  // No time limit; each stream keeps only its last installer_output_keep bytes.
  auto run = capture_child(std::move(*child), no_timeout, installer_output_keep, OutputKeep::Tail);
  if (!run) {
    return fail(AppError::launch(fmt::format("Failed to wait for {} installer: {}", label, run.error().text)));
  }
  return InstallerOutput{
      .exit_code = run->exit_code,
      .stdout_tail = with_marker(std::move(run->stdout_text), run->stdout_truncated),
      .stderr_tail = with_marker(std::move(run->stderr_text), run->stderr_truncated),
  };
}

std::string installer_log_text(const InstallerOutput& output) {
  return fmt::format("=== STDOUT ===\n{}\n=== STDERR ===\n{}", utf8_lossy(output.stdout_tail),
                     utf8_lossy(output.stderr_tail));
}

std::string last_error_lines(std::string_view stderr_tail) {
  const std::string text = utf8_lossy(stderr_tail);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Only a "\r" before a "\n" is dropped. A final line without a newline keeps its "\r", and a
    // trailing newline adds no empty last line.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  // Five lines a to e give "c | d | e"; two lines give both; empty input gives "".
  const std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  std::string joined;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined += " | ";
    joined += lines[i];
  }
  return joined;
}

Result<void> run_loader_installer(const InstallerRunContext& context, const PendingInstallerRun& pending) {
  const std::string_view label = pending.loader_label;
  const std::string_view stem = installer_file_stem(pending.loader);
  const std::string game_dir = context.game_dir.path().string();

  // With no PATCHED client in the profile, both completeness checks, before and after the run, are
  // skipped.
  const auto patched = patched_artifact_path(pending.install_profile, game_dir);
  if (patched) {
    auto previous = patched_artifact_sha256(*patched);
    if (!previous) return fail(std::move(previous.error()));
    // A complete client from an earlier run: nothing left to install.
    if (*previous) return {};
  }

  emit_download_status(context.events, fmt::format("Installing {} (this may take 1-2 minutes)...", label));
  const InstallerRunStamp stamp = InstallerRunStamp::now();
  auto root = context.game_dir.open_root();
  if (!root) return fail(std::move(root.error()));
  // The leading dot hides the file, and the pid and nanos keep the name distinct per run, for
  // example ".forge-installer-4321-17.jar".
  const SafeName installer_name =
      *SafeName::parse(fmt::format(".{}-installer-{}-{}.jar", stem, stamp.process_id, stamp.nanos));
  const std::string installer_path = (context.game_dir.path() / installer_name.text()).string();
  auto created = create_file_exclusive(root->get(), installer_name);
  if (!created) return fail(std::move(created.error()));
  // From here the file is this run's, removed on every way out.
  const TempFileAtGuard installer_file(root->get(), installer_name.text());
  if (auto written = write_synced(std::move(*created), pending.installer_bytes); !written) return written;

  auto java = ensure_portable_java(context.events, context.game_dir.path(), context.java_major, context.java_setup);
  if (!java) {
    return fail(AppError::launch(fmt::format("Java not found for {} installation: {}", label, java.error().display())));
  }
  emit_download_status(context.events, fmt::format("Running {} installer (may take 1-2 minutes)...", label));

  // The template goes in only after Java is found, so a missing Java leaves the user's file
  // untouched.
  auto guard = prepare_launcher_profiles(context.game_dir, stamp);
  if (!guard) return fail(std::move(guard.error()));
  const ChildCommand command{
      .program = *java,
      .args = {"-jar", installer_path, "--installClient", game_dir},
      .working_dir = game_dir,
  };
  auto ran = run_installer_process(command, label);
  // The restore runs whether or not the process could be started, and before either result is
  // looked at.
  auto restored = restore_launcher_profiles(*guard);
  auto output = after_restore(std::move(ran), std::move(restored), label);
  if (!output) return fail(std::move(output.error()));

  const RelativePath log_file = *RelativePath::parse(fmt::format("{}_install.log", stem));
  const std::string log_path = context.game_dir.path_of(log_file).string();
  // A failed log write does not fail the install; it only changes the note in the error below.
  const auto logged = write_file_atomic(context.game_dir, log_file, installer_log_text(*output));

  if (output->exit_code == 0) {
    emit_download_status(context.events, fmt::format("{} installation complete!", label));
    return {};
  }
  // After a non-zero exit, a complete patched client is still accepted, and the status reports
  // that profile registration was skipped.
  if (patched) {
    auto now = patched_artifact_sha256(*patched);
    if (!now) return fail(std::move(now.error()));
    if (*now) {
      emit_download_status(context.events,
                           fmt::format("{} installation complete (profile registration skipped).", label));
      return {};
    }
  }
  const std::string log_note =
      logged ? fmt::format("Log: {}", log_path) : fmt::format("Log could not be written: {}", logged.error().display());
  // The message joins the exit code, the log note and the last three stderr lines, separated by "
  // | ".
  return fail(AppError::download(fmt::format("{} installer failed (exit code: {}). {} | {}", label, output->exit_code,
                                             log_note, last_error_lines(output->stderr_tail))));
}

}  // namespace qv
