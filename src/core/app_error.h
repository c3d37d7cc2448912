#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// The variants in their fixed order; each renders with its own prefix.
enum class ErrorKind {
  Network,
  Io,
  Json,
  Auth,
  Version,
  JavaNotFound,
  Download,
  Launch,
  Storage,
  Message,
};

struct AppError {
  ErrorKind kind = ErrorKind::Message;
  // For Network, Io and Json: the wrapped error's own text; otherwise the message.
  std::string text;

  std::string display() const;

  static AppError network(std::string text) { return {ErrorKind::Network, std::move(text)}; }
  static AppError io(std::string text) { return {ErrorKind::Io, std::move(text)}; }
  static AppError json(std::string text) { return {ErrorKind::Json, std::move(text)}; }
  static AppError auth(std::string text) { return {ErrorKind::Auth, std::move(text)}; }
  static AppError version(std::string text) { return {ErrorKind::Version, std::move(text)}; }
  static AppError java_not_found(std::string text) { return {ErrorKind::JavaNotFound, std::move(text)}; }
  static AppError download(std::string text) { return {ErrorKind::Download, std::move(text)}; }
  static AppError launch(std::string text) { return {ErrorKind::Launch, std::move(text)}; }
  static AppError storage(std::string text) { return {ErrorKind::Storage, std::move(text)}; }
  static AppError message(std::string text) { return {ErrorKind::Message, std::move(text)}; }
};

std::string_view error_prefix(ErrorKind kind);

// "{system message} (os error {code})", as an operating-system error displays.
std::string os_error_text(int code);

// An operating-system error (errno value) wrapped as Io.
AppError io_error(int code);

template <class T>
using Result = std::expected<T, AppError>;

// Shorthand for returning a failure from a function that yields Result<T>.
inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace qv
