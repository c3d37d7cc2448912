/*
 * Prepares the launch's debug log. It removes the access token from the arguments and writes them
 * as an escaped, quoted list. The log file in the game root is rotated to the old log's name and
 * opened without following a link. Writes from several threads are serialized by a mutex, and each
 * one goes to the file in one call.
 */
#include "launch/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "fs/dir_ops.h"

namespace qv {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";
constexpr std::size_t kLongestPublicToken = 3;

void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // U+0080 to U+009F, the C1 controls, are 0xC2 followed by 0x80 to 0x9F.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", next);
      ++i;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
}

AppError create_failed(std::string_view reason) {
  return AppError::launch(fmt::format("Failed to create log file: {}", reason));
}

}  // namespace

std::string redact_token(std::string_view text, std::string_view token) {
  // This also keeps an empty token from matching at every position.
  if (token.size() <= kLongestPublicToken) return std::string(text);
  std::string out;
  std::size_t start = 0;
  // Matches are found left to right without overlap: "abcdabcd" with the token "abcd" gives
  // "[REDACTED][REDACTED]".
  for (std::size_t found = text.find(token); found != std::string_view::npos; found = text.find(token, start)) {
    out.append(text.substr(start, found - start)).append(kRedacted);
    start = found + token.size();
  }
  out.append(text.substr(start));
  return out;
}

std::vector<std::string> redact_launch_arguments(const std::vector<std::string>& arguments, std::string_view token) {
  std::vector<std::string> redacted;
  redacted.reserve(arguments.size());
  for (const auto& argument : arguments) redacted.push_back(redact_token(argument, token));
  return redacted;
}

std::string argument_list_literal(const std::vector<std::string>& arguments) {
  std::string out = "[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    append_escaped(out, arguments[i]);
    out += '"';
  }
  out += ']';
  return out;
}

std::string debug_log_header(std::string_view java_path, const std::vector<std::string>& redacted_arguments,
                             const SkinLabels& labels) {
  return fmt::format(
      "--- LAUNCH DEBUG ---\nJava Path: {}\nJVM Args: {}\nSkin: {}\nModel: {}\n--------------------\n\n", java_path,
      argument_list_literal(redacted_arguments), labels.skin, labels.model);
}

Result<std::shared_ptr<DebugLog>> DebugLog::create(int game_root) {
  const std::string log(kDebugLogName);
  const std::string old(kOldDebugLogName);
  // Rotation runs only when the lookup succeeds and finds an entry. The results of unlinkat and
  // renameat are ignored.
  if (auto kind = entry_kind_at(game_root, log.c_str()); kind && *kind != EntryKind::Missing) {
    ::unlinkat(game_root, old.c_str(), 0);
    ::renameat(game_root, log.c_str(), game_root, old.c_str());
  }
  // Non-blocking, so that a FIFO put in its place cannot hold the launch.
  const int fd =
      ::openat(game_root, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  // O_NOFOLLOW refuses a symbolic link as the last path part, and O_TRUNC empties an existing
  // file.
  if (fd < 0) return fail(create_failed(os_error_text(errno)));
  UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(create_failed(os_error_text(errno)));
  // A FIFO or device opened without blocking is refused here; `file` closes the descriptor on
  // every failure return.
  if (!S_ISREG(info.st_mode)) return fail(create_failed(fmt::format("{} is not a regular file", kDebugLogName)));
  // The constructor is private, so the object is built with new rather than make_shared.
  return std::shared_ptr<DebugLog>(new DebugLog(std::move(file)));
}

void DebugLog::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  (void)write_all(file_.get(), text);
}

}  // namespace qv
