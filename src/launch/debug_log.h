#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "fs/unique_fd.h"

namespace qv {

inline constexpr std::string_view kDebugLogName = "launcher_debug.log";
inline constexpr std::string_view kOldDebugLogName = "launcher_debug.old.log";

// `text` with every occurrence of the access token replaced by "[REDACTED]".
// A token of 3 bytes or less ("0", "***") is no secret and stays.
std::string redact_token(std::string_view text, std::string_view token);

// The launch arguments as the log shows them: the token redacted in each.
std::vector<std::string> redact_launch_arguments(const std::vector<std::string>& arguments, std::string_view token);

// The list written as a literal: each element in double quotes with '\' and
// '"' escaped and control characters as escapes, separated by ", ", in "[]".
std::string argument_list_literal(const std::vector<std::string>& arguments);

// How the log names the account's skin and its model.
struct SkinLabels {
  std::string skin;
  std::string model;
};

// The log's opening block: the Java path, the (redacted) arguments, the skin
// and the model.
std::string debug_log_header(std::string_view java_path, const std::vector<std::string>& redacted_arguments,
                             const SkinLabels& labels);

// The launch's debug log in the game directory, shared by the start step and
// the game's two output readers; each write is whole under its lock.
class DebugLog {
 public:
  // Moves an existing log to the old log's name (replacing that one; failures
  // ignored), then creates the log empty. A link in its place is refused,
  // never written through. Error: Launch "Failed to create log file: {}".
  static Result<std::shared_ptr<DebugLog>> create(int game_root);

  // Appends the text; a failed write is ignored.
  void write(std::string_view text);

 private:
  explicit DebugLog(UniqueFd file) : file_(std::move(file)) {}
  std::mutex mutex_;
  UniqueFd file_;
};

}  // namespace qv
