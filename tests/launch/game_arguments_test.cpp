/*
 * Tests server-address parsing and game-argument building. address() and game_arguments() flatten
 * each result into one comparable string: "host port [v6]" or "invalid", and the arguments joined
 * with " | " or the error's display text. Whole tables can then be checked with a single EXPECT_EQ
 * per case. The cases cover newer profiles (an arguments.game list) and older ones (a
 * minecraftArguments string). They also cover how a server is joined, how unknown placeholders are
 * dropped, and the limits on the final list.
 */
#include <gtest/gtest.h>

#include "launch/game_arguments.h"
#include "launch/server_address.h"

namespace qv {
namespace {

// Returns "invalid" for a failed parse. Otherwise it gives host and port separated by a space,
// with " v6" appended when the address was bracketed IPv6, e.g. "[::1]" gives "::1 25565 v6".
std::string address(std::string_view text) {
  auto parsed = parse_server_address(text);
  if (!parsed) return "invalid";
  return parsed->host + " " + parsed->port + (parsed->ipv6 ? " v6" : "");
}

// Surrounding ASCII and non-ASCII whitespace and a trailing dot are stripped, and the host is
// lowercased. Inside a host, a space, a control byte or a non-ASCII space makes it invalid. A
// missing port becomes 25565. Ports 0 and 65536 are refused, while leading zeros and "+" are
// accepted.
TEST(ServerAddress, AcceptsHostNamesAndLiteralAddressesOnly) {
  // Three 63-character labels with their dots make 192 characters. Adding 61 more gives 253, which
  // is accepted, and 62 more gives 254, which is refused. A single label may have 63 characters
  // but not 64.
  const std::string labels = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + ".";
  const std::pair<std::string, std::string> cases[] = {
      {"  Example.COM  ", "example.com 25565"},
      {"example.com.", "example.com 25565"},
      {"example.com:+25566", "example.com 25566"},
      {"play.example.org : 00080", "play.example.org 80"},
      {"my_server-1.example", "my_server-1.example 25565"},
      {"10.0.0.1:25566", "10.0.0.1 25566"},
      {"[::1]", "::1 25565 v6"},
      {"[ 2001:DB8::1 ]: 25570", "2001:DB8::1 25570 v6"},
      {"[1.2.3.4]:1", "1.2.3.4 1"},
      {"\xe3\x80\x80"
       "example.com"
       "\xc2\xa0",
       "example.com 25565"},
      {"example.com:0", "invalid"},
      {"example.com:65536", "invalid"},
      {"example.com:", "invalid"},
      {"example.com:+", "invalid"},
      {"example.com:-1", "invalid"},
      {"example.com:1 2", "invalid"},
      {"::1", "invalid"},
      {"ex ample.com", "invalid"},
      {"ex\xc2\xa0"
       "ample.com",
       "invalid"},
      {"-bad.com", "invalid"},
      {"bad-.com", "invalid"},
      {"a..b", "invalid"},
      {".", "invalid"},
      {"", "invalid"},
      {"[::1]x", "invalid"},
      {"[::1", "invalid"},
      {"[fe80::1%eth0]", "invalid"},
      {"--server", "invalid"},
      {"host;rm", "invalid"},
      {"a\x01"
       "b.com",
       "invalid"},
      {std::string(64, 'a') + ".com", "invalid"},
      {std::string(63, 'a') + ".com", std::string(63, 'a') + ".com 25565"},
      {labels + std::string(61, 'd'), labels + std::string(61, 'd') + " 25565"},
      {labels + std::string(62, 'd'), "invalid"},
      // 512 bytes after stripping pass; 513 do not.
      {" a.b:" + std::string(507, '0') + "1 ", "a.b 1"},
      {"a.b:" + std::string(508, '0') + "1", "invalid"},
  };
  // The failing input is streamed after the check, so a table failure names its case.
  for (const auto& [text, expected] : cases) EXPECT_EQ(address(text), expected) << text;
}

// The default port 25565 is left out of the target. An IPv6 host keeps its brackets only when a
// port must follow, so "[::1]" becomes "::1".
TEST(ServerAddress, QuickPlayTargetsOmitTheDefaultPort) {
  EXPECT_EQ(quick_play_target(*parse_server_address("play.example.org:25565")), "play.example.org");
  EXPECT_EQ(quick_play_target(*parse_server_address("play.example.org:25570")), "play.example.org:25570");
  EXPECT_EQ(quick_play_target(*parse_server_address("[2001:db8::1]:25570")), "[2001:db8::1]:25570");
  EXPECT_EQ(quick_play_target(*parse_server_address("[::1]")), "::1");
}

// Shaped like a newer profile. The width rule needs has_custom_resolution, which inputs() never
// enables, so --width never appears in the expected text. The quick-play rule applies only when a
// server is given.
const Json kModernGame = {
    "--username",
    "${auth_player_name}",
    "--uuid",
    "${auth_uuid}",
    "--accessToken",
    "${auth_access_token}",
    "--gameDir",
    "${game_directory}",
    "--assetsDir",
    "${assets_root}",
    "--assetIndex",
    "${assets_index_name}",
    "--version",
    "${version_name}",
    "--versionType",
    "${version_type}",
    "--userType",
    "${user_type}",
    "--clientId",
    "${clientid}",
    "--xuid",
    "${auth_xuid}",
    {{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
     {"value", {"--width", "${resolution_width}"}}},
    {{"rules", {{{"action", "allow"}, {"features", {{"is_quick_play_multiplayer", true}}}}}},
     {"value", {"--quickPlayMultiplayer", "${quickPlayMultiplayer}"}}},
};

// The game directory contains a space, which shows that filled values stay single arguments rather
// than being split.
GameArgumentInputs inputs(std::string_view account_type = "microsoft", std::optional<std::string_view> server = {}) {
  return {.username = "Steve",
          .uuid = "u-1",
          .access_token = "tok",
          .account_type = account_type,
          .game_dir = "/home/a b/.minecraft",
          .version_id = "1.21",
          .server = server};
}

// The platform is fixed to Linux so that rule matching does not depend on the host running the
// tests.
std::string game_arguments(const Json& profile, const GameArgumentInputs& given = inputs()) {
  auto arguments = build_game_arguments(profile, given, Platform::linux());
  if (!arguments) return arguments.error().display();
  std::string text;
  for (const auto& argument : *arguments) text += (text.empty() ? "" : " | ") + argument;
  return text;
}

// Expected mappings: assetsDir is game_dir/assets, versionType is release, and userType is msa for
// microsoft but mojang for elyby and offline. clientId and xuid both take the uuid. The server
// text is trimmed and lowercased before it is passed as the quick-play target.
TEST(GameArguments, NewerProfilesFillEveryPlaceholderAndJoinByQuickPlay) {
  const Json profile = {{"assetIndex", {{"id", "17"}}}, {"arguments", {{"game", kModernGame}}}};
  const std::string filled =
      "--username | Steve | --uuid | u-1 | --accessToken | tok | --gameDir | /home/a b/.minecraft | --assetsDir | "
      "/home/a b/.minecraft/assets | --assetIndex | 17 | --version | 1.21 | --versionType | release | --userType | ";
  EXPECT_EQ(game_arguments(profile), filled + "msa | --clientId | u-1 | --xuid | u-1");
  EXPECT_EQ(game_arguments(profile, inputs("elyby")), filled + "mojang | --clientId | u-1 | --xuid | u-1");
  EXPECT_EQ(game_arguments(profile, inputs("offline", " Play.Example.org:25570 ")),
            filled + "mojang | --clientId | u-1 | --xuid | u-1 | --quickPlayMultiplayer | play.example.org:25570");
  EXPECT_EQ(game_arguments(profile, inputs("microsoft", "play.example.org")),
            filled + "msa | --clientId | u-1 | --xuid | u-1 | --quickPlayMultiplayer | play.example.org");
  EXPECT_EQ(game_arguments(profile, inputs("microsoft", "[2001:db8::1]:25570")),
            filled + "msa | --clientId | u-1 | --xuid | u-1 | --quickPlayMultiplayer | [2001:db8::1]:25570");

  // A profile that never mentions quick play joins with --server and --port.
  const Json older_modern = {
      {"arguments", {{"game", {"--version", "${version_name}", "--assetIndex", "${assets_index_name}"}}}}};
  // Without an assetIndex in the profile, the index name fills as "legacy". The server is appended
  // at the end, with the default port written out explicitly.
  EXPECT_EQ(game_arguments(older_modern, inputs("microsoft", "play.example.org")),
            "--version | 1.21 | --assetIndex | legacy | --server | play.example.org | --port | 25565");
  // A profile that already passes the option keeps its own.
  const Json own = {{"arguments", {{"game", {"--quickPlayMultiplayer", "${quickPlayMultiplayer}"}}}}};
  // The option already present is filled in place and is not appended a second time.
  EXPECT_EQ(game_arguments(own, inputs("microsoft", "a.b:2")), "--quickPlayMultiplayer | a.b:2");
}

// An unknown placeholder disappears, and so does a preceding "--" option: "--foo ${extra}" loses
// both and "--a --b ${extra}" loses only --b. A single-dash "-f" is kept. The quick-play pair
// vanishes when there is no server. A placeholder embedded in other text, or a newline, is an
// error rather than a drop.
TEST(GameArguments, UnknownPlaceholdersAreDroppedWithTheirOption) {
  const std::pair<Json, std::string> cases[] = {
      {{"--foo", "${extra}", "--keep", "x"}, "--keep | x"},
      {{"${extra}", "--keep"}, "--keep"},
      {{"-f", "${extra}"}, "-f"},
      {{"--a", "--b", "${extra}"}, "--a"},
      {{"--quickPlayMultiplayer", "${quickPlayMultiplayer}"}, ""},
      {{"abc${extra}"}, "Launch error: Version metadata contains an invalid game argument"},
      {{"a\nb"}, "Launch error: Version metadata contains an invalid game argument"},
  };
  for (const auto& [game, expected] : cases)
    EXPECT_EQ(game_arguments(Json{{"arguments", {{"game", game}}}}), expected) << game;
}

// Legacy text is split on runs of spaces and tabs. ${auth_session} is dropped, ${user_properties}
// becomes "{}", and an offline account with a server still gets --server and --port.
TEST(GameArguments, OlderProfilesSplitTheirTextAndKeepValuesWhole) {
  const auto legacy = [](std::string_view text) { return Json{{"minecraftArguments", text}}; };
  EXPECT_EQ(
      game_arguments(legacy("--username ${auth_player_name} --gameDir ${game_directory}  --assetsDir ${game_assets}")),
      "--username | Steve | --gameDir | /home/a b/.minecraft | --assetsDir");
  EXPECT_EQ(game_arguments(legacy("${auth_player_name} ${auth_session} --userType ${user_type} --p ${user_properties}"),
                           inputs("offline", "example.com:25570")),
            "Steve | --userType | mojang | --p | {} | --server | example.com | --port | 25570");
  // Double or single quotes group words and are removed. Adjacent quoted and bare parts join
  // (e"f"g becomes efg), an empty "" yields nothing, and an unclosed quote runs to the end of the
  // text.
  EXPECT_EQ(game_arguments(legacy("--tweakClass \"a b\"\t'c \"d' \"\" e\"f\"g \"open end")),
            "--tweakClass | a b | c \"d | efg | open end");
  EXPECT_EQ(game_arguments(Json::object(), inputs("microsoft", "example.com")),
            "--server | example.com | --port | 25565");
  // A server that does not parse adds nothing (the launch has refused it already).
  EXPECT_EQ(game_arguments(Json::object(), inputs("microsoft", "bad host")), "");
}

// The limits are 2048 arguments, 16384 bytes per argument and 16 × 16384 = 262144 bytes in total.
// One extra "b" past that total fails with the size error. The non-ASCII byte pair is refused as
// an invalid argument.
TEST(GameArguments, BoundsTheWholeList) {
  EXPECT_TRUE(check_game_argument_limits(std::vector<std::string>(2048, "a")));
  EXPECT_EQ(check_game_argument_limits(std::vector<std::string>(2049, "a")).error().display(),
            "Launch error: Version metadata contains too many game arguments");
  EXPECT_TRUE(check_game_argument_limits({std::string(16384, 'a')}));
  EXPECT_EQ(check_game_argument_limits({std::string(16385, 'a')}).error().display(),
            "Launch error: Version metadata contains an invalid game argument");
  EXPECT_TRUE(check_game_argument_limits(std::vector<std::string>(16, std::string(16384, 'a'))));
  std::vector<std::string> over(16, std::string(16384, 'a'));
  over.push_back("b");
  EXPECT_EQ(check_game_argument_limits(over).error().display(),
            "Launch error: Version metadata game arguments are too large");
  EXPECT_EQ(check_game_argument_limits({"ok", "\xc2\x9f"}).error().display(),
            "Launch error: Version metadata contains an invalid game argument");
}

}  // namespace
}  // namespace qv
