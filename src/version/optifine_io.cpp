/*
 * Turns file-system and error results into the plain texts the install shows. Wrapped system,
 * network, JSON and message errors give their bare text and others their display text, and the
 * path check accepts only a regular file.
 */
#include "version/optifine_io.h"

#include <cerrno>

#include "fs/dir_ops.h"

namespace qv {

std::string io_error_to_string(int code) { return os_error_text(code); }

std::string plain_error_text(const AppError& error) {
  switch (error.kind) {
    case ErrorKind::Network:
    case ErrorKind::Io:
    case ErrorKind::Json:
    case ErrorKind::Message:
      return error.text;
    default:
      return error.display();
  }
}

TextResult<void> ensure_regular_file(const std::filesystem::path& path) {
  auto kind = map_io_result(entry_kind(path));
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case EntryKind::Regular:
      return {};
    case EntryKind::Missing:
      // A missing path gives the system's no-such-file text instead of the generic refusal.
      return std::unexpected(io_error_to_string(ENOENT));
    default:
      return std::unexpected("Expected a regular file");
  }
}

}  // namespace qv
