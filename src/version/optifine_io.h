#pragma once

#include <filesystem>
#include <string>

#include "core/app_error.h"
#include "version/optifine_names.h"

namespace qv {

// The display text of an operating-system error (errno value).
std::string io_error_to_string(int code);

// The text a wrapped failure shows on its own: the system's, the HTTP client's or
// the ZIP reader's message, without a prefix; any other error's display text.
std::string plain_error_text(const AppError& error);

// A file-system result as a value or its error's plain text.
template <class T>
TextResult<T> map_io_result(Result<T> result) {
  if (!result) return std::unexpected(plain_error_text(result.error()));
  return std::move(*result);
}

inline TextResult<void> check_io_error(Result<void> result) {
  if (!result) return std::unexpected(plain_error_text(result.error()));
  return {};
}

// The path names a plain file, not a folder, a link or a special file.
TextResult<void> ensure_regular_file(const std::filesystem::path& path);

}  // namespace qv
