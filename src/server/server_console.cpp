/*
 * Moves bytes between the launcher and a running server's pipes. forward_server_log reads one
 * output stream and emits it line by line as events. write_to_console sends input to the console,
 * holding the server's write mutex so writers take turns.
 */
#include "server/server_console.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/app_error.h"
#include "core/utf8.h"

namespace qv {
namespace {

// Sends one line; false when it is not UTF-8 and the forwarding must end.
bool send_line(EventSink& events, const std::string& server_id, std::string_view line) {
  if (!is_valid_utf8(line)) return false;
  events.emit("server-log", Json{{"serverId", server_id}, {"line", line}});
  return true;
}

}  // namespace

void forward_server_log(EventSink& events, const std::string& server_id, UniqueFd stream) {
  std::array<char, 8192> buffer{};
  std::string pending;  // the start of a line whose end has not arrived yet
  for (;;) {
    const ssize_t got = ::read(stream.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    if (got == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    // Example: a read of "ab" leaves pending "ab". A next read of "c\r\nd\n" joins "c\r" to it and
    // sends "abc" without the '\r'. It then sends "d" on its own and leaves pending empty.
    for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      std::string_view piece = chunk.substr(0, end);
      chunk.remove_prefix(end + 1);
      std::string_view line = piece;
      if (!pending.empty()) {
        pending.append(piece);
        line = pending;
      }
      // Only a '\r' right before the '\n' is removed; a '\r' elsewhere in the line stays.
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!send_line(events, server_id, line)) return;
      pending.clear();
    }
    pending.append(chunk);
  }
  if (!pending.empty()) send_line(events, server_id, pending);
}

std::expected<void, std::string> write_to_console(RunningServer& server, std::string_view bytes,
                                                  std::chrono::milliseconds patience) {
  std::lock_guard lock(server.write_mutex);
  const int fd = server.console.get();
  while (!bytes.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    // The wait starts afresh on each round, so `patience` bounds each stall and not the whole
    // write; bytes that keep trickling out can take longer in all.
    const int polled = ::poll(&ready, 1, static_cast<int>(patience.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return std::unexpected(io_error(errno).text);
    // A console that took nothing for the full patience is reported with EAGAIN's text.
    if (polled == 0) return std::unexpected(io_error(EAGAIN).text);
    // The launcher ignores SIGPIPE, so a server that has gone gives EPIPE here.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written < 0) return std::unexpected(io_error(errno).text);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace qv
