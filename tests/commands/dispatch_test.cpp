/*
 * Tests the command table and the dispatcher: the table's size and names, the texts for unknown
 * commands and bad arguments, how arguments decode, and that synchronous commands answer before
 * the call returns. Harness wires an AppContext to a sink that drops every event and turns the
 * answer callback into a blocking call.
 */
#include <future>
#include <gtest/gtest.h>
#include <set>

#include "commands/dispatch.h"

namespace qv {
namespace {

// Drops every event, so commands can run with nothing to receive them.
struct NullSink : EventSink {
  void emit(std::string_view, const Json&) override {}
};

struct Harness {
  NullSink sink;
  WindowControl window;
  Dialogs dialogs;
  AppContext context{sink, window, dialogs};

  // Dispatches and waits for the one answer.
  CommandAnswer call(std::string_view name, const Json& args) {
    // The promise is held by shared_ptr so the lambda can be copied and the promise stays alive
    // until the answer arrives; get blocks until then.
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answered->get_future();
    dispatch_command(name, args, context, [answered](CommandAnswer a) { answered->set_value(std::move(a)); });
    return future.get();
  }
};

// names is a set, so names.size counts distinct names; 13 of the specs are Sync, and every name is
// 8 to 27 characters long.
TEST(CommandTable, HoldsTheFiftyTwoCommandsOnce) {
  std::set<std::string_view> names;
  int sync = 0;
  for (const CommandSpec& spec : command_table()) {
    names.insert(spec.name);
    sync += spec.kind == CommandKind::Sync;
    EXPECT_GE(spec.name.size(), 8u);
    EXPECT_LE(spec.name.size(), 27u);
  }
  EXPECT_EQ(names.size(), 52u);
  EXPECT_EQ(sync, 13);
}

TEST(Dispatch, UnknownNamesAreNotHandled) {
  Harness h;
  // Lookup is exact: case, a trailing space and prefixes do not match. invoke_handler returns
  // false without calling back, and dispatch answers with a not-found error.
  for (const char* name : {"WIN_DRAG", "win_drag ", "", "win_dra", "unknown_command_name"}) {
    EXPECT_FALSE(invoke_handler(name, Json::object(), h.context, [](CommandAnswer) { FAIL(); }));
    auto answer = h.call(name, Json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, std::string("Command ") + name + " not found");
  }
}

TEST(Dispatch, ArgumentRejectionTexts) {
  // Each text names the key, the command and the reason. Wrong types, fractions and integers
  // outside u32 are refused. Decoding stops at the first bad key in table order, so a missing
  // versionId is reported before a bad gameDir.
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"check_folder_exists", Json::object(),
       "invalid args `path` for command `check_folder_exists`: command check_folder_exists missing required key path"},
      {"check_folder_exists", {{"path", 5}},
       "invalid args `path` for command `check_folder_exists`: invalid type: integer `5`, expected a string"},
      {"check_folder_exists", {{"path", nullptr}},
       "invalid args `path` for command `check_folder_exists`: invalid type: null, expected a string"},
      {"pick_folder", {{"defaultPath", true}},
       "invalid args `defaultPath` for command `pick_folder`: invalid type: boolean `true`, expected a string"},
      {"toggle_all_mods", {{"gameDir", "/g"}, {"enable", "yes"}},
       "invalid args `enable` for command `toggle_all_mods`: invalid type: string \"yes\", expected a boolean"},
      {"server_start", {{"gameDir", "/g"}, {"serverId", "paper-1.20.1"}, {"ramMb", 4294967296ull}},
       "invalid args `ramMb` for command `server_start`: invalid value: integer `4294967296`, expected u32"},
      {"launch_game", {{"versionId", "1.20.1"}, {"gameDir", "/g"}, {"account", nullptr}, {"ramMb", 4096.5}},
       "invalid args `ramMb` for command `launch_game`: invalid type: floating point `4096.5`, expected u32"},
      {"launch_game", {{"versionId", "1.20.1"}, {"gameDir", "/g"}, {"account", nullptr}, {"ramMb", -1}},
       "invalid args `ramMb` for command `launch_game`: invalid value: integer `-1`, expected u32"},
      {"launch_game",
       {{"versionId", "1.20.1"}, {"gameDir", "/g"}, {"account", {}}, {"ramMb", 4096}, {"extraJvmArgs", ""},
        {"isolateMods", 1}},
       "invalid args `isolateMods` for command `launch_game`: invalid type: integer `1`, expected a boolean"},
      // Decoding stops at the first bad key in table order.
      {"launch_game", {{"gameDir", 1}},
       "invalid args `versionId` for command `launch_game`: command launch_game missing required key versionId"},
      {"save_account", Json::object(),
       "invalid args `account` for command `save_account`: command save_account missing required key account"},
  };
  Harness h;
  for (const auto& c : cases) {
    auto answer = h.call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error, c.error);
  }
}

TEST(Dispatch, DecodesOptionalsNullsAndExtraKeys) {
  // Decoding the spec directly: u32 takes its maximum 4294967295, account may be null, null or
  // absent optionals read as none, and unknown keys such as extra are ignored.
  const CommandSpec* spec = find_command("launch_game");
  ASSERT_NE(spec, nullptr);
  Json args = {{"versionId", "1.20.1"}, {"gameDir", "/g"},       {"account", nullptr}, {"ramMb", 4294967295u},
               {"extraJvmArgs", "-X"},  {"loader", nullptr},      {"extra", 1}};
  auto decoded = decode_command_args(*spec, args);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->u32("ramMb"), 4294967295u);
  EXPECT_TRUE(decoded->value("account").is_null());
  EXPECT_FALSE(decoded->opt_str("loader"));
  EXPECT_FALSE(decoded->opt_str("server"));
  EXPECT_FALSE(decoded->opt_bool("isolateMods"));
}

TEST(Dispatch, EveryCommandOfThePageHasABody) {
  // Every spec in the table must point to a body.
  for (const CommandSpec& spec : command_table()) EXPECT_NE(spec.body, nullptr) << spec.name;
}

TEST(Dispatch, SyncCommandsAnswerBeforeReturning) {
  Harness h;
  bool answered = false;
  // invoke_handler returns true for a known name; a Sync command has already called back by the
  // time it returns, which answered checks.
  EXPECT_TRUE(invoke_handler("get_running_game_count", Json::object(), h.context, [&](CommandAnswer a) {
    answered = true;
    EXPECT_TRUE(a.ok);
    // No game has been started in this context, so the count is 0.
    EXPECT_EQ(a.value, Json(0));
  }));
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace qv
