/*
 * Renders application errors as the page sees them: a fixed English prefix for each kind, followed
 * by the text, with Message shown bare. It also formats operating-system error codes and wraps
 * them as Io errors.
 */
#include "core/app_error.h"

#include <cstring>
#include <fmt/format.h>

namespace qv {

std::string_view error_prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Network: return "Network error: ";
    case ErrorKind::Io: return "IO error: ";
    case ErrorKind::Json: return "JSON error: ";
    case ErrorKind::Auth: return "Auth error: ";
    case ErrorKind::Version: return "Version error: ";
    case ErrorKind::JavaNotFound: return "Java not found: ";
    case ErrorKind::Download: return "Download error: ";
    case ErrorKind::Launch: return "Launch error: ";
    case ErrorKind::Storage: return "Storage error: ";
    case ErrorKind::Message: return "";
  }
  // Reached only for a value outside the listed kinds.
  return "";
}

std::string AppError::display() const {
  std::string out(error_prefix(kind));
  out += text;
  return out;
}

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

AppError io_error(int code) { return AppError::io(os_error_text(code)); }

}  // namespace qv
