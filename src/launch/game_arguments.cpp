/*
 * Builds the game's arguments after the main class. Newer profiles give an array whose object
 * elements are judged by argument rules; older ones give one text split by a quote-aware
 * tokenizer. Placeholders are filled from the inputs, and arguments that stay placeholders are
 * dropped. A server to join then adds quick-play or "--server"/"--port" options. The finished list
 * is checked against count, size and content limits, and failing any of them fails the launch.
 */
#include "launch/game_arguments.h"

#include <array>
#include <fmt/format.h>

#include "core/json_access.h"
#include "core/unicode_text.h"
#include "launch/placeholders.h"
#include "launch/rules.h"
#include "launch/server_address.h"

namespace qv {
namespace {

constexpr std::size_t kMaxGameArguments = 2048;
constexpr std::size_t kMaxGameArgumentBytes = 16384;
constexpr std::size_t kMaxGameArgumentsBytes = 262144;
constexpr std::string_view kQuickPlayOption = "--quickPlayMultiplayer";

bool is_unresolved_placeholder(std::string_view argument) {
  // Only an argument that is wholly a placeholder counts; a placeholder inside other text is
  // caught later by check_game_argument_limits.
  return argument.size() >= 2 && argument.starts_with("${") && argument.ends_with('}');
}

bool mentions_quick_play(const Json& value) {
  constexpr std::string_view kMarker = "quickPlayMultiplayer";
  // A substring test, so both "--quickPlayMultiplayer" and "${quickPlayMultiplayer}" count.
  if (value.is_string()) return value.get_ref<const std::string&>().find(kMarker) != std::string::npos;
  if (!value.is_array()) return false;
  for (const Json& item : value) {
    if (item.is_string() && item.get_ref<const std::string&>().find(kMarker) != std::string::npos) return true;
  }
  return false;
}

// Rules are not asked: a profile that knows the option at all understands it.
bool profile_mentions_quick_play(const Json& game) {
  for (const Json& element : game) {
    if (element.is_string() && mentions_quick_play(element)) return true;
    if (const Json* value = json_at(element, {"value"}); value != nullptr && mentions_quick_play(*value)) return true;
  }
  return false;
}

// An option followed by a value that stayed unknown goes with it; any other
// unknown value goes alone.
std::vector<std::string> drop_unresolved(std::vector<std::string> arguments) {
  std::vector<std::string> kept;
  kept.reserve(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (is_unresolved_placeholder(arguments[i])) continue;
    // In ["--quickPlayPath", "${quickPlayPath}", "--width", "800"] the first two go and the rest
    // stay. An option that does not begin with "--" is kept even when its value goes.
    if (arguments[i].starts_with("--") && i + 1 < arguments.size() && is_unresolved_placeholder(arguments[i + 1])) {
      ++i;
      continue;
    }
    kept.push_back(std::move(arguments[i]));
  }
  return kept;
}

void add_server_options(std::vector<std::string>& arguments, const ServerAddress& address) {
  // The port goes in as text, in the form the parsed address holds it.
  arguments.insert(arguments.end(), {"--server", address.host, "--port", address.port});
}

}  // namespace

std::vector<std::string> split_legacy_arguments(std::string_view text) {
  std::vector<std::string> tokens;
  std::string token;
  char quote = 0;
  // Inside quotes the other quote kind is literal: `--a "b c" 'd"e'` gives "--a", "b c" and `d"e`.
  // A quote left open keeps the rest of the text, and "" alone adds no token.
  for (char c : text) {
    if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote != 0) {
      token += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ' ' || c == '\t') {
      if (!token.empty()) tokens.push_back(std::move(token));
      // `token` is moved from above, so it is cleared before it is used again.
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  return tokens;
}

Result<void> check_game_argument_limits(const std::vector<std::string>& arguments) {
  // The count is checked first, then each argument in order, with the running total checked after
  // each one.
  if (arguments.size() > kMaxGameArguments) {
    return fail(AppError::launch("Version metadata contains too many game arguments"));
  }
  std::size_t total = 0;
  for (const auto& argument : arguments) {
    if (argument.size() > kMaxGameArgumentBytes || contains_control_character(argument) ||
        argument.find("${") != std::string::npos) {
      return fail(AppError::launch("Version metadata contains an invalid game argument"));
    }
    total += argument.size();
    if (total > kMaxGameArgumentsBytes) return fail(AppError::launch("Version metadata game arguments are too large"));
  }
  return {};
}

Result<std::vector<std::string>> build_game_arguments(const Json& profile, const GameArgumentInputs& inputs,
                                                      const Platform& platform) {
  const std::string assets_root = fmt::format("{}/assets", inputs.game_dir);
  // Without an asset index id the name is "legacy".
  const std::string assets_index = json_string_at(profile, {"assetIndex", "id"}).value_or("legacy");
  // Every account type other than "microsoft" is given "mojang".
  const std::string_view user_type = inputs.account_type == "microsoft" ? "msa" : "mojang";
  // A server text that does not parse adds no server options at all.
  const auto server = inputs.server ? parse_server_address(*inputs.server) : std::nullopt;
  const std::string target = server ? quick_play_target(*server) : std::string();

  std::vector<Placeholder> placeholders{
      {"${auth_player_name}", inputs.username},
      {"${auth_uuid}", inputs.uuid},
      {"${auth_access_token}", inputs.access_token},
      {"${game_directory}", inputs.game_dir},
      {"${assets_root}", assets_root},
      {"${assets_index_name}", assets_index},
      {"${version_name}", inputs.version_id},
      {"${version_type}", "release"},
      {"${user_type}", user_type},
      {"${user_properties}", "{}"},
      {"${clientid}", inputs.uuid},
      {"${auth_xuid}", inputs.uuid},
  };
  // Without a server this placeholder stays unfilled, so drop_unresolved removes it together with
  // its option.
  if (server) placeholders.push_back({"${quickPlayMultiplayer}", target});

  std::vector<std::string> arguments;
  const Json* game = json_at(profile, {"arguments", "game"});
  const Json* legacy = json_at(profile, {"minecraftArguments"});
  if (game != nullptr && game->is_array()) {
    for (const Json& element : *game) {
      if (element.is_string()) {
        arguments.push_back(substitute_placeholders(element.get_ref<const std::string&>(), placeholders));
        continue;
      }
      // Elements that are neither strings nor objects, or whose rules reject the platform, add
      // nothing.
      if (!element.is_object() || !argument_rules_allow(element, platform)) continue;
      const Json* value = json_at(element, {"value"});
      if (value == nullptr) continue;
      if (value->is_string())
        arguments.push_back(substitute_placeholders(value->get_ref<const std::string&>(), placeholders));
      if (!value->is_array()) continue;
      for (const Json& item : *value) {
        if (item.is_string())
          arguments.push_back(substitute_placeholders(item.get_ref<const std::string&>(), placeholders));
      }
    }
    // Filled first and dropped after, so only values that no placeholder knows are removed.
    arguments = drop_unresolved(std::move(arguments));
    if (server) {
      // A profile that never mentions quick play gets "--server" and "--port". One that does, but
      // whose rules left the option out, gets the option and its target appended. When the option
      // is already there, nothing is added.
      if (!profile_mentions_quick_play(*game)) {
        add_server_options(arguments, *server);
      } else if (std::ranges::find(arguments, kQuickPlayOption) == arguments.end()) {
        arguments.insert(arguments.end(), {std::string(kQuickPlayOption), target});
      }
    }
  } else {
    if (legacy != nullptr && legacy->is_string()) {
      for (const auto& token : split_legacy_arguments(legacy->get_ref<const std::string&>())) {
        std::string argument = substitute_placeholders(token, placeholders);
        // Here only a bare placeholder token is dropped; its option stays.
        if (!is_unresolved_placeholder(argument)) arguments.push_back(std::move(argument));
      }
    }
    // Older profiles always join a server with "--server" and "--port".
    if (server) add_server_options(arguments, *server);
  }
  // The limits also cover the server options just added.
  if (auto checked = check_game_argument_limits(arguments); !checked) return fail(std::move(checked.error()));
  return arguments;
}

}  // namespace qv
