/*
 * Routes a page command by name to its table entry and gives each handled call exactly one answer.
 * Synchronous commands run on the calling thread. Asynchronous ones run on a detached thread that
 * holds the context by reference. Each run decodes the arguments, calls the body, turns a thrown
 * std::exception into failure text, and hands the resolver either the value or the error string.
 */
#include "commands/dispatch.h"

#include <exception>
#include <fmt/format.h>
#include <thread>

namespace qv {
namespace {

// Decodes, runs the body and answers once, whatever the body does.
void run_command(const CommandSpec& spec, const Json& args, AppContext& context, const Resolver& resolve) {
  CommandResult result;
  // A decoding failure skips the body entirely, and its text becomes the answer.
  auto decoded = decode_command_args(spec, args);
  if (!decoded) {
    result = std::unexpected(decoded.error());
  } else {
    try {
      result = spec.body(*decoded, context);
    } catch (const std::exception& e) {
      result = std::unexpected(fmt::format("Internal error in {}: {}", spec.name, e.what()));
    }
  }
  if (result) resolve(CommandAnswer{true, std::move(*result), {}});
  else resolve(CommandAnswer{false, {}, std::move(result.error())});
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

bool invoke_handler(std::string_view name, const Json& args, AppContext& context, Resolver resolve) {
  const CommandSpec* spec = find_command(name);
  if (!spec) return false;
  if (spec->kind == CommandKind::Sync) {
    run_command(*spec, args, context, resolve);
    return true;
  }
  // One detached task per call; nobody waits for it and nothing cancels it.
  std::thread([spec, args, &context, resolve = std::move(resolve)] { run_command(*spec, args, context, resolve); })
      .detach();
  return true;
}

void dispatch_command(std::string_view name, const Json& args, AppContext& context, Resolver resolve) {
  // invoke_handler received its own copy of resolve, so this one is still callable when the name
  // is unknown.
  if (!invoke_handler(name, args, context, resolve)) resolve(CommandAnswer{false, {}, command_not_found_text(name)});
}

}  // namespace qv
