/*
 * Parses the qv-invoke command line: leading '--flag VALUE' pairs, then either nothing when
 * --script is given or a command name with optional JSON arguments. Every flag takes exactly one
 * value, and a repeated flag keeps its last value. Every error returns the usage text, with any
 * JSON parse error placed before it.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace qv::invoke {

const char* const kUsage =
    "usage: qv-invoke [options] COMMAND [JSON-ARGS]\n"
    "       qv-invoke [options] --script FILE\n"
    "options:\n"
    "  --connect-to HOST:PORT   send every HTTPS request to this address\n"
    "  --ca-file FILE           trust this CA in addition to the system's\n"
    "  --credentials memory     an in-memory credential store for this process\n"
    "  --wait EVENT[:N]         after the command answers, wait for N events of that name\n"
    "  --timeout SECONDS        give up waiting (default 120); exit 3\n";

namespace {

std::optional<double> parse_positive(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must parse, and !(value > 0) also rejects NaN: '2.5' passes, while '2s', '0'
  // and 'nan' fail.
  if (ec != std::errc() || end != text.data() + text.size() || !(value > 0)) return std::nullopt;
  return value;
}

std::optional<EventWait> parse_wait(std::string_view text) {
  EventWait wait;
  // The last colon splits the text, so 'a:b:3' waits for 3 events named 'a:b'; 'x:' and ':3' are
  // refused.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    wait.event = text;
  } else {
    wait.event = text.substr(0, colon);
    auto digits = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), wait.count);
    if (ec != std::errc() || end != digits.data() + digits.size() || wait.count < 1) return std::nullopt;
  }
  if (wait.event.empty()) return std::nullopt;
  return wait;
}

}  // namespace

std::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  int i = 1;
  // Takes the next argument as the value and advances i past it.
  auto value_of = [&](std::string_view flag) -> std::optional<std::string> {
    if (i + 1 >= argc) return std::nullopt;
    (void)flag;
    return std::string(argv[++i]);
  };
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The first argument without '--' ends the flags and begins the command.
    if (!arg.starts_with("--")) break;
    auto value = value_of(arg);
    // A flag at the very end with no value is a usage error.
    if (!value) return std::unexpected(std::string(kUsage));
    if (arg == "--connect-to") {
      if (value->find(':') == std::string::npos) return std::unexpected(std::string(kUsage));
      options.connect_to = *value;
    } else if (arg == "--ca-file") {
      options.ca_file = *value;
    } else if (arg == "--credentials") {
      if (*value != "memory") return std::unexpected(std::string(kUsage));
      options.memory_credentials = true;
    } else if (arg == "--wait") {
      options.wait = parse_wait(*value);
      if (!options.wait) return std::unexpected(std::string(kUsage));
    } else if (arg == "--timeout") {
      auto seconds = parse_positive(*value);
      if (!seconds) return std::unexpected(std::string(kUsage));
      options.timeout_seconds = *seconds;
    } else if (arg == "--script") {
      options.script_file = *value;
    } else {
      return std::unexpected(std::string(kUsage));
    }
  }
  int rest = argc - i;
  if (!options.script_file.empty()) {
    // A script excludes a command and its arguments.
    if (rest != 0) return std::unexpected(std::string(kUsage));
    return options;
  }
  // This accepts COMMAND alone or COMMAND JSON-ARGS; without the second, args stays an empty
  // object.
  if (rest < 1 || rest > 2) return std::unexpected(std::string(kUsage));
  options.command = argv[i];
  if (rest == 2) {
    auto args = parse_json_strict(argv[i + 1]);
    if (!args) return std::unexpected("qv-invoke: JSON-ARGS: " + args.error().display() + "\n" + kUsage);
    options.args = std::move(*args);
  }
  return options;
}

}  // namespace qv::invoke
