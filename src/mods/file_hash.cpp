/*
 * Computes SHA-512 by streaming a file into a net::Digest, either by name within a held folder or
 * from an open descriptor. It compares hex digests without regard to letter case.
 */
#include "mods/file_hash.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <fmt/format.h>

#include "core/unicode_text.h"
#include "fs/dir_ops.h"
#include "net/body_parts.h"

namespace qv {

std::expected<std::string, std::string> sha512_file_hex(const HeldDir& dir, const SafeName& name) {
  const auto path = dir.path / name.text();
  auto file = open_file_for_reading(dir.fd.get(), name);
  if (!file)
    return std::unexpected(fmt::format("Failed to open {} for verification: {}", path.string(), file.error().text));
  auto digest = sha512_open_file_hex(file->get());
  if (!digest) return std::unexpected(fmt::format("Failed to verify {}: {}", path.string(), digest.error().text));
  return std::move(*digest);
}

Result<std::string> sha512_open_file_hex(int fd) {
  net::Digest digest(net::DigestKind::Sha512);
  // Reads in 64 KiB blocks; an interrupted read is retried, and any other error abandons the
  // digest.
  std::array<char, 65536> block;
  while (true) {
    ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    if (got == 0) break;
    (void)digest.on_data(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  (void)digest.on_end();
  return digest.hex();
}

bool same_digest(std::string_view computed, std::string_view recorded) {
  // E.g. "AB12" and "ab12" match; digests of different lengths never do.
  return ascii_lower(computed) == ascii_lower(recorded);
}

}  // namespace qv
