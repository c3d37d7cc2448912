/*
 * Starts the Java process for a game and hands it to three detached threads. Two reader threads
 * forward stdout and stderr, and one waiter reaps the child and announces its end. All three share
 * one OpenStreams created at 2, so the waiter can hold back game-exit until both readers finish.
 * The global running_game_count is raised only after a successful spawn and lowered, never below
 * zero, by the waiter.
 */
#include "launch/game_process.h"

#include <cstdio>
#include <fmt/format.h>
#include <thread>

#include "core/running_games.h"
#include "java/selection.h"
#include "launch/game_output.h"
#include "launch/launch_folder.h"
#include "platform/child_process.h"
#include "platform/gpu_preference.h"
#include "platform/process_mark.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// How long the end of a game waits for output still in its pipes.
constexpr auto kLastOutputPatience = 5s;

// Lowers the count by one, never below 0; the new count.
std::uint32_t count_game_end() {
  // compare_exchange_weak reloads `current` on failure, so the loop retries until it stores
  // current - 1 or sees 0. Example: 2 becomes 1 and 1 is returned; 0 stays 0.
  std::uint32_t current = running_game_count.load();
  while (current > 0 && !running_game_count.compare_exchange_weak(current, current - 1)) {
  }
  return current > 0 ? current - 1 : 0;
}

void wait_for_game_exit(EventSink& events, pid_t pid, LaunchFolderPlace launch_folder,
                        std::shared_ptr<OpenStreams> streams) {
  // The streams get at most kLastOutputPatience after the child is reaped, and the wait's result
  // is ignored. So game-exit is still sent when a process the game started keeps a pipe open.
  const Result<int> code = wait_child(pid);
  // The page gets the game's last lines before its end.
  streams->wait_closed(kLastOutputPatience);
  const std::uint32_t remaining = count_game_end();
  // Gone before the page hears of the end, so nothing of the game outlives its news.
  remove_launch_folder(launch_folder);
  Json payload = Json::object();
  // Only exit code 0 is success. A failed wait is reported as code -1 with the error's text.
  if (code) {
    payload["code"] = *code;
    payload["success"] = *code == 0;
  } else {
    payload["code"] = -1;
    payload["error"] = code.error().text;
    payload["success"] = false;
  }
  payload["remaining_count"] = remaining;
  events.emit("game-exit", payload);
}

void print_skin_labels(const SkinLabels& labels) {
  const std::string lines = fmt::format("Skin: {}\nModel: {}\n", labels.skin, labels.model);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

Result<void> start_game(const GameDir& game_dir, GameStart start, LaunchRuntime& runtime, EventSink& events) {
  print_skin_labels(start.labels);
  auto root = game_dir.open_root();
  if (!root) return fail(std::move(root.error()));
  auto log = DebugLog::create(root->get());
  if (!log) return fail(std::move(log.error()));
  const std::vector<std::string> redacted = redact_launch_arguments(start.arguments, start.access_token);
  const std::string java = javaw_path(start.java_path);
  set_gpu_preference(java, host_gpu_preference_sink());
  (*log)->write(debug_log_header(java, redacted, start.labels));

  auto child = spawn_child(ChildCommand{
      .program = java,
      .args = std::move(start.arguments),
      .working_dir = game_dir.path().string(),
  });
  if (!child) return fail(AppError::launch(fmt::format("Failed to start Java: {}", child.error().text)));

  Json started = Json::object();
  // fetch_add returns the old value, so adding one gives the count including this game.
  started["running_count"] = running_game_count.fetch_add(1) + 1;
  events.emit("game-started", started);
  auto streams = std::make_shared<OpenStreams>(2);
  // The stdout thread gets a copy of the token before the stderr thread takes the moved original.
  // Each thread holds its own shared reference to the log and to `streams`.
  std::thread(forward_game_output, std::ref(events), *log, GameStream::Stdout, start.access_token,
              std::move(child->stdout_pipe), streams)
      .detach();
  std::thread(forward_game_output, std::ref(events), *log, GameStream::Stderr, std::move(start.access_token),
              std::move(child->stderr_pipe), streams)
      .detach();
  std::thread(wait_for_game_exit, std::ref(events), child->pid, runtime.hand_over(process_mark_of(child->pid)),
              streams)
      .detach();
  return {};
}

}  // namespace qv
