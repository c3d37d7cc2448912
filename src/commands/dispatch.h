#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/app_context.h"
#include "commands/command_args.h"
#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// A command's answer: a JSON value, or the failure text the page receives.
using CommandResult = std::expected<Json, std::string>;
using CommandBody = CommandResult (*)(const CommandArgs&, AppContext&);

enum class CommandKind { Sync, Async };

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::span<const ArgSpec> args;  // in decoding order
  CommandBody body;
};

struct CommandAnswer {
  bool ok = true;
  Json value;         // when ok
  std::string error;  // when not ok
};

// Called exactly once per handled invocation, from the main thread for
// synchronous commands and from the command's own thread otherwise.
using Resolver = std::function<void(CommandAnswer)>;

std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Reads the arguments in table order; the first failure is the rejection text.
std::expected<CommandArgs, std::string> decode_command_args(const CommandSpec& spec, const Json& args);

// Handled (true) means `resolve` will be called once; false leaves the call to the caller.
bool invoke_handler(std::string_view name, const Json& args, AppContext& context, Resolver resolve);

// invoke_handler, answering unknown names with the shell's not-found text.
void dispatch_command(std::string_view name, const Json& args, AppContext& context, Resolver resolve);

std::string command_not_found_text(std::string_view name);

// A body's typed result as a command answer: the value, or the error's display text.
inline CommandResult to_command_result(Result<Json> result) {
  if (result) return std::move(*result);
  return std::unexpected(result.error().display());
}

}  // namespace qv
