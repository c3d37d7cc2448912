#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "fs/unique_fd.h"
#include "launch/debug_log.h"

namespace qv {

// One output stream of a running game.
enum class GameStream { Stdout, Stderr };

// Counts the game's output streams still being read, so that its end is
// reported after its last lines.
class OpenStreams {
 public:
  explicit OpenStreams(int count) : open_(count) {}
  void close_one();
  // False when streams are still open after `patience` (a process the game
  // started may hold them).
  bool wait_closed(std::chrono::milliseconds patience);

 private:
  std::mutex mutex_;
  std::condition_variable closed_;
  int open_;
};

// Thread body: reads the stream line by line to its end and passes each line
// (without "\n" or "\r\n"; a last piece without a line end is a line too) to
// the debug log as "[STDOUT] {}" or "[STDERR] {}" and to the page as
// `game-log` {stream, text}. The access token is redacted from both. A line
// that is not UTF-8 is skipped; a line may be of any length.
// `streams` is told when the stream has ended.
void forward_game_output(EventSink& events, std::shared_ptr<DebugLog> log, GameStream stream,
                         std::string access_token, UniqueFd pipe, std::shared_ptr<OpenStreams> streams);

}  // namespace qv
