/*
 * Reads one output pipe of the game in 8192-byte chunks, splits the bytes into lines and hands
 * each complete line to LineForwarder. LineForwarder trims a trailing carriage return, skips lines
 * that are not UTF-8, redacts the access token and sends the same text to the debug log and as a
 * game-log event. A line split across reads waits in `pending` until its newline arrives. Each
 * reader lowers the shared OpenStreams count once its pipe ends, and the exit waiter blocks on
 * that count.
 */
#include "launch/game_output.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <fmt/format.h>

#include "core/json.h"
#include "core/utf8.h"

namespace qv {
namespace {

constexpr std::size_t kReadBufferBytes = 8192;

// Keeps references to the sink and log and views of the names and token. The token view points at
// the caller's string, so a forwarder must not outlive that string.
class LineForwarder {
 public:
  LineForwarder(EventSink& events, DebugLog& log, GameStream stream, std::string_view token)
      : events_(events),
        log_(log),
        stream_name_(stream == GameStream::Stdout ? "stdout" : "stderr"),
        log_prefix_(stream == GameStream::Stdout ? "[STDOUT]" : "[STDERR]"),
        token_(token) {}

  void forward(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_valid_utf8(line)) return;
    const std::string text = redact_token(line, token_);
    log_.write(fmt::format("{} {}\n", log_prefix_, text));
    Json payload = Json::object();
    payload["stream"] = stream_name_;
    payload["text"] = text;
    events_.emit("game-log", payload);
  }

 private:
  EventSink& events_;
  DebugLog& log_;
  std::string_view stream_name_;
  std::string_view log_prefix_;
  std::string_view token_;
};

}  // namespace

void OpenStreams::close_one() {
  std::lock_guard lock(mutex_);
  --open_;
  closed_.notify_all();
}

bool OpenStreams::wait_closed(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return closed_.wait_for(lock, patience, [this] { return open_ <= 0; });
}

void forward_game_output(EventSink& events, std::shared_ptr<DebugLog> log, GameStream stream,
                         std::string access_token, UniqueFd pipe, std::shared_ptr<OpenStreams> streams) {
  LineForwarder forwarder(events, *log, stream, access_token);
  std::array<char, kReadBufferBytes> buffer{};
  std::string pending;  // the start of a line whose end has not arrived yet
  while (true) {
    const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // A pipe that cannot be read any more has nothing left to give.
    if (got <= 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    // Example: with pending "x" and chunk "ab\ncd", the newline at 2 completes "xab", which is
    // forwarded, and "cd" goes to pending. With pending empty, a complete line is forwarded
    // straight from the buffer without a copy.
    for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      if (pending.empty()) {
        forwarder.forward(chunk.substr(0, end));
      } else {
        pending.append(chunk.substr(0, end));
        forwarder.forward(pending);
        pending.clear();
      }
      chunk.remove_prefix(end + 1);
    }
    pending.append(chunk);
  }
  // A last piece with no newline, left at end of file or after a read error, still counts as a
  // line.
  if (!pending.empty()) forwarder.forward(pending);
  streams->close_one();
}

}  // namespace qv
