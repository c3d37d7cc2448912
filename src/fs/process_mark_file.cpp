/*
 * Writes a process mark through write_file_atomic_at and reads it back. Reading takes at most one
 * small buffer of bytes and hands them to parse_process_mark.
 */
#include "fs/process_mark_file.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "fs/atomic_write.h"
#include "fs/dir_ops.h"

namespace qv {

Result<void> write_process_mark_file(int dir_fd, const SafeName& name, const ProcessMark& mark) {
  return write_file_atomic_at(dir_fd, name, process_mark_text(mark));
}

std::optional<ProcessMark> read_process_mark_file(int dir_fd, const SafeName& name) {
  auto file = open_file_for_reading(dir_fd, name);
  if (!file) return std::nullopt;
  // A mark is two numbers and a space; anything longer is not one.
  std::array<char, 64> buffer{};
  std::size_t length = 0;
  for (;;) {
    // A full buffer before the end of the file means the content is too long: a file of 64 bytes
    // or more answers nothing rather than a cut mark.
    if (length == buffer.size()) return std::nullopt;
    const ssize_t got = ::read(file->get(), buffer.data() + length, buffer.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  return parse_process_mark(std::string_view(buffer.data(), length));
}

}  // namespace qv
