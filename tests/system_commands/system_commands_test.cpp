#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "fs/game_dir.h"

namespace qv {
namespace {

struct NullSink : EventSink {
  void emit(std::string_view, const Json&) override {}
};

// Records what would have reached the desktop; fails when told to.
struct RecordingOpener : Opener {
  std::vector<std::string> opened;
  std::optional<std::string> failure;
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    if (failure) return std::unexpected(*failure);
    opened.push_back(uri);
    return {};
  }
};

struct CountingWindow : WindowControl {
  bool maximized = false;
  int drags = 0, minimizes = 0, closes = 0;
  void start_drag() override { ++drags; }
  void minimize() override { ++minimizes; }
  void toggle_maximize() override { maximized = !maximized; }
  void close() override { ++closes; }
};

struct ScriptedDialogs : Dialogs {
  std::optional<std::string> answer;
  std::optional<std::string> asked_start;
  std::optional<std::string> pick_folder(const std::optional<PathText>& default_path) override {
    asked_start = default_path ? std::optional(default_path->text()) : std::nullopt;
    return answer;
  }
};

class SystemCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-syscmd-XXXXXX").string();
    root = std::filesystem::canonical(::mkdtemp(pattern.data()));
    ::setenv("HOME", root.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  CommandAnswer call(std::string_view name, const Json& args = Json::object()) {
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answered->get_future();
    dispatch_command(name, args, context, [answered](CommandAnswer a) { answered->set_value(std::move(a)); });
    return future.get();
  }
  std::string error_of(std::string_view name, const Json& args) {
    auto answer = call(name, args);
    return answer.ok ? "ok" : answer.error;
  }

  std::filesystem::path root;
  NullSink sink;
  CountingWindow window;
  ScriptedDialogs dialogs;
  RecordingOpener opener;
  AppContext context{sink, window, dialogs, opener};
};

TEST_F(SystemCommands, OpenUrlOpensOnlyMicrosoftHttpsLinksRebuiltFromTheirParts) {
  struct Case {
    std::string url;
    std::string opened;
  };
  const std::vector<Case> accepted = {
      {"https://www.microsoft.com/link", "https://www.microsoft.com/link"},
      {"https://microsoft.com/devicelogin", "https://microsoft.com/devicelogin"},
      {"HTTPS://Login.MICROSOFT.com:443", "https://login.microsoft.com/"},
      {"https://a.b.microsoft.com:8443/x", "https://a.b.microsoft.com:8443/x"},
      {"https://www.microsoft.com/a b?q=\"x\"&y=<1>#top", "https://www.microsoft.com/a%20b?q=%22x%22&y=%3C1%3E#top"},
      {"https://www.microsoft.com/%D0%B0", "https://www.microsoft.com/%D0%B0"},
      {"https://user:secret@www.microsoft.com/", "https://www.microsoft.com/"},
  };
  for (const auto& c : accepted) {
    opener.opened.clear();
    auto answer = call("open_url_cmd", {{"url", c.url}});
    EXPECT_TRUE(answer.ok) << c.url << ": " << answer.error;
    EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened}) << c.url;
  }
  opener.opened.clear();
  for (std::string url : {"http://www.microsoft.com/link", "https://microsoft.com.evil.example/",
                          "https://evilmicrosoft.com/", "https://microsoft.com./", "https://www.microsoft.com\\@evil.example/",
                          "https:///path", "www.microsoft.com/link", "not a link", "", "javascript:alert(1)",
                          "file:///etc/passwd", "https://[::1]/", "https://www.microsoft.com/%zz",
                          "https://evil.example\\@www.microsoft.com/"}) {
    EXPECT_EQ(error_of("open_url_cmd", {{"url", url}}), "Only official Microsoft HTTPS links can be opened") << url;
  }
  EXPECT_TRUE(opener.opened.empty());

  opener.failure = "no browser";
  EXPECT_EQ(error_of("open_url_cmd", {{"url", "https://www.microsoft.com/"}}), "Failed to open browser: no browser");
}

TEST_F(SystemCommands, OpenGameFolderTrimsFallsBackToTheDefaultAndCreates) {
  EXPECT_TRUE(call("open_game_folder", {{"gameDir", "   "}}).ok);
  EXPECT_TRUE(std::filesystem::is_directory(root / ".minecraft"));
  auto padded = root / "my games";
  EXPECT_TRUE(call("open_game_folder", {{"gameDir", "  " + padded.string() + "\t"}}).ok);
  EXPECT_EQ(opener.opened, (std::vector<std::string>{file_uri(root / ".minecraft"), file_uri(padded)}));

  EXPECT_EQ(error_of("open_game_folder", {{"gameDir", "games/mc"}}),
            "Storage error: Папка игры должна быть абсолютным путём, не корнем диска и не содержать '..'");
  opener.failure = "no file manager";
  EXPECT_EQ(error_of("open_game_folder", {{"gameDir", padded.string()}}),
            "Не удалось открыть папку игры: no file manager");
}

TEST_F(SystemCommands, OpenModsFolderOpensTheResolvedContentFolder) {
  auto game = root / "game";
  EXPECT_TRUE(call("open_mods_folder", {{"gameDir", game.string()}, {"contentType", "worlds"}}).ok);
  EXPECT_TRUE(call("open_mods_folder", {{"gameDir", game.string()}, {"subfolder", "1.20.1"}, {"contentType", nullptr}}).ok);
  EXPECT_EQ(opener.opened, (std::vector<std::string>{file_uri(game / "saves"), file_uri(game / "version_mods/1.20.1")}));

  EXPECT_EQ(error_of("open_mods_folder", {{"gameDir", game.string()}, {"subfolder", "../x"}}), "Invalid subfolder name");
  EXPECT_EQ(error_of("open_mods_folder", {{"gameDir", game.string()}, {"contentType", "plugins"}}),
            "Choose a server before managing plugins");
  opener.failure = "gone";
  EXPECT_EQ(error_of("open_mods_folder", {{"gameDir", game.string()}}), "Failed to open folder: gone");
}

TEST_F(SystemCommands, CheckFolderExistsFollowsLinksAndNeverFails) {
  std::filesystem::create_directory(root / "dir");
  std::ofstream(root / "file") << "x";
  std::filesystem::create_directory_symlink(root / "dir", root / "link");
  struct Case {
    std::string path;
    bool exists;
  };
  for (const Case& c : std::initializer_list<Case>{{(root / "dir").string(), true},
                                                    {(root / "link").string(), true},
                                                    {(root / "file").string(), false},
                                                    {(root / "missing").string(), false},
                                                    {"", false},
                                                    {std::string("/tmp\0x", 6), false},
                                                    {"relative/nothing", false}}) {
    auto answer = call("check_folder_exists", {{"path", c.path}});
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.exists)) << c.path;
  }
}

TEST_F(SystemCommands, SystemQueriesAnswerPlainValues) {
  auto ram = call("get_system_ram_mb");
  ASSERT_TRUE(ram.ok);
  EXPECT_TRUE(ram.value.is_number_unsigned());
  EXPECT_GT(ram.value.get<std::uint64_t>(), 0u);

  auto dir = call("get_game_dir");
  ASSERT_TRUE(dir.ok);
  EXPECT_EQ(dir.value, Json((root / ".minecraft").string()));
  EXPECT_FALSE(std::filesystem::exists(root / ".minecraft"));  // proposing creates nothing
}

TEST_F(SystemCommands, PickFolderAnswersTheChoiceOrNull) {
  dialogs.answer = "/home/player/games";
  auto chosen = call("pick_folder", {{"defaultPath", "/somewhere"}});
  EXPECT_EQ(chosen.value, Json("/home/player/games"));
  EXPECT_EQ(dialogs.asked_start, std::optional<std::string>("/somewhere"));
  dialogs.answer.reset();
  auto cancelled = call("pick_folder");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_EQ(dialogs.asked_start, std::nullopt);
}

// Every path text a command takes is checked before it reaches the file system:
// a NUL would cut "{root}/parent\0/mygame" to "{root}/parent", and the command
// would read, create or delete there. Nothing beside the game directory asked
// for is touched, whatever character is slipped in.
TEST_F(SystemCommands, PathArgumentsWithNulOrControlCharactersTouchNothing) {
  namespace fs = std::filesystem;
  const fs::path parent = root / "parent";
  fs::create_directories(parent / "victim");
  std::ofstream(parent / "victim" / "world.dat") << "precious";
  fs::create_directories(parent / "versions" / "victim");
  std::ofstream(parent / "versions" / "victim" / "victim.jar") << std::string(200'000, 'j');
  fs::create_directories(parent / "saves" / "world");
  const std::string game = (parent / "game").string();
  fs::create_directories(game);

  const auto snapshot = [&] {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string content = "folder";
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), {});
      }
      entries[entry.path().string()] = content;
    }
    return entries;
  };
  const auto before = snapshot();
  const std::string bad_dir_text = "Storage error: " + std::string(invalid_game_dir_text);

  struct Case {
    std::string command;
    Json args;
    std::string answer;  // "ok: " and the value's JSON, or the error text
  };
  for (const std::string& bad : {std::string(1, '\0'), std::string("\x1b"), std::string("\xc2\x85")}) {
    const std::string bad_dir = parent.string() + bad + "/mygame";
    const std::string bad_id = "vic" + bad + "tim";
    const std::string bad_character = "Version ID contains invalid character: '" + bad + "'";
    const std::vector<Case> cases = {
        {"open_game_folder", {{"gameDir", bad_dir}}, bad_dir_text},
        {"open_mods_folder", {{"gameDir", bad_dir}}, bad_dir_text},
        {"open_mods_folder", {{"gameDir", game}, {"subfolder", bad_id}}, "Invalid subfolder name"},
        {"open_mods_folder", {{"gameDir", game}, {"subfolder", "paper-1" + bad}, {"contentType", "plugins"}},
         "Invalid server identifier"},
        {"check_folder_exists", {{"path", parent.string() + bad}}, "ok: false"},
        {"pick_folder", {{"defaultPath", parent.string() + bad}}, "ok: null"},
        {"get_installed_versions", {{"gameDir", bad_dir}}, "ok: {}"},
        {"get_installed_version_sizes", {{"gameDir", bad_dir}}, "ok: {}"},
        {"delete_installed_version", {{"gameDir", bad_dir}, {"versionId", "victim"}}, std::string(invalid_game_dir_text)},
        {"delete_installed_version", {{"gameDir", bad_dir}, {"versionId", "saves"}}, std::string(invalid_game_dir_text)},
        {"delete_installed_version", {{"gameDir", parent.string()}, {"versionId", bad_id}}, bad_character},
        {"install_optifine", {{"gameDir", bad_dir}, {"versionId", "victim"}}, bad_dir_text},
        {"install_optifine", {{"gameDir", parent.string()}, {"versionId", bad_id}}, bad_character},
        {"download_version",
         {{"gameDir", bad_dir}, {"versionId", "victim"}, {"versionUrl", "https://piston-meta.mojang.com/v.json"}},
         bad_dir_text},
        {"download_version",
         {{"gameDir", game}, {"versionId", bad_id}, {"versionUrl", "https://piston-meta.mojang.com/v.json"}},
         "Download error: Invalid version ID: " + bad_character},
    };
    for (const auto& c : cases) {
      dialogs.asked_start = "not asked";
      const auto answer = call(c.command, c.args);
      EXPECT_EQ(answer.ok ? "ok: " + answer.value.dump() : answer.error, c.answer) << c.command << " " << c.args.dump();
      EXPECT_EQ(snapshot(), before) << c.command << " " << c.args.dump();
      // The dialog is not sent to a folder that the text cannot name.
      if (c.command == "pick_folder") {
        EXPECT_FALSE(dialogs.asked_start);
      }
    }
    EXPECT_TRUE(opener.opened.empty());
  }
}

TEST_F(SystemCommands, WindowCommandsReachTheWindowAndAnswerNull) {
  for (auto name : {"win_drag", "win_minimize", "win_maximize", "win_close"})
    EXPECT_EQ(call(name).value, Json(nullptr)) << name;
  EXPECT_EQ(window.drags, 1);
  EXPECT_EQ(window.minimizes, 1);
  EXPECT_EQ(window.closes, 1);
  EXPECT_TRUE(window.maximized);
  call("win_maximize");
  EXPECT_FALSE(window.maximized);
}

}  // namespace
}  // namespace qv
