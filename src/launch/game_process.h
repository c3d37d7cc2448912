#pragma once

#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "fs/game_dir.h"
#include "launch/debug_log.h"
#include "launch/launch_runtime.h"

namespace qv {

// Everything the start of a game needs once its command line is built.
struct GameStart {
  // The Java executable the launch chose.
  std::string java_path;
  // Every argument after the executable.
  std::vector<std::string> arguments;
  // Kept out of the log and the game's output lines.
  std::string access_token;
  SkinLabels labels;
};

// Starts the game: prints the skin labels to the console, rotates and
// creates the debug log, writes its header, starts Java in the game directory
// in a session of its own (so the game outlives the launcher), counts it,
// sends `game-started` and hands the output to two reader threads and the
// process to an exit waiter, which sends `game-exit`, lowers the count and
// removes the launch folder. On success the launch folder is marked as the
// game's (so a later launch keeps it while the game runs) and taken over;
// on failure it is left to the caller. `events` must outlive the game.
// Errors: Launch "Failed to create log file: {}", "Failed to start Java: {}".
Result<void> start_game(const GameDir& game_dir, GameStart start, LaunchRuntime& runtime, EventSink& events);

}  // namespace qv
