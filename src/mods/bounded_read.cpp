/*
 * Reads a descriptor into a string in blocks of up to 64 KiB, never asking for more than the bytes
 * left under the limit. A read interrupted by a signal is retried, and any other read error ends
 * the call with that error.
 */
#include "mods/bounded_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv {

Result<std::string> read_up_to(int fd, std::size_t reserve, std::size_t limit) {
  std::string bytes;
  bytes.reserve(std::min(reserve, limit));
  char block[65536];
  while (bytes.size() < limit) {
    ssize_t got = ::read(fd, block, std::min(sizeof block, limit - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(io_error(errno));
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace qv
