#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/body_parts.h"
#include "optifine_fixture.h"
#include "version/optifine_install.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Route;

constexpr const char* kInstaller1201 = "OptiFine_1.20.1_HD_U_I6.jar";
constexpr const char* kInstaller1122 = "OptiFine_1.12.2_HD_U_G5.jar";

class OptiFineInstall : public ::testing::Test {
 protected:
  test::TestInternet internet;
  test::TempDir temp;
  fs::path game = temp.path() / "game";
  std::vector<std::string> statuses;
  int patching = 0;
  OptiFineInstallSettings settings = OptiFineInstallSettings::standard();

  OptiFineServices services() {
    return OptiFineServices{
        .status = [this](std::string_view status) { statuses.emplace_back(status); },
        .patching = [this] { ++patching; },
        .required_java_major = [](std::string_view) { return 17u; },
        .find_java = [](const fs::path&, std::uint32_t, std::uint32_t) { return std::optional<std::string>("/usr/bin/java"); },
        .provide_java = [](const fs::path&, std::uint32_t) -> Result<std::string> {
          return fail(AppError::java_not_found("unused"));
        },
    };
  }

  std::string install(const std::string& version) {
    auto done = install_optifine(game.string(), version, services(), settings);
    return done ? "" : done.error();
  }

  fs::path version_dir(const std::string& version) const { return game / "versions" / version; }

  // Entries an install may leave only on success.
  std::vector<std::string> leftovers(const std::string& version) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(version_dir(version))) {
      if (entry.path().filename().string().starts_with(".quorvane-optifine-")) found.push_back(entry.path().string());
    }
    const fs::path library = game / "libraries" / "optifine" / "OptiFine";
    if (fs::exists(library)) {
      for (const auto& entry : fs::recursive_directory_iterator(library)) {
        if (entry.is_regular_file()) found.push_back(entry.path().string());
      }
    }
    return found;
  }

  void SetUp() override { fs::create_directories(game); }
};

TEST_F(OptiFineInstall, WritesProfileAndLibrariesWithNestedLaunchwrapper) {
  test::install_vanilla(game, "1.20.1");
  const std::string installer = test::patcher_installer("1.20.1", true);
  test::serve_optifine_site(internet, kInstaller1201, Route{.body = installer});

  ASSERT_EQ(install("1.20.1"), "");

  EXPECT_EQ(statuses, (std::vector<std::string>{"Скачивание OptiFine с официального сайта...", "Установка OptiFine..."}));
  EXPECT_EQ(patching, 1);
  const fs::path jar = game / "libraries/optifine/OptiFine/1.20.1_HD_U_I6/OptiFine-1.20.1_HD_U_I6.jar";
  EXPECT_EQ(test::read_file(jar), installer);  // the fake patcher copies the installer
  EXPECT_EQ(test::read_file(game / "libraries/optifine/launchwrapper-of/2.3/launchwrapper-of-2.3.jar"),
            test::fake_nested_jar(24'000));

  const std::string text = test::read_file(version_dir("1.20.1") / "optifine.json");
  EXPECT_FALSE(text.ends_with('\n'));
  const Json profile = *parse_json_strict(text);
  EXPECT_EQ(profile["id"], "1.20.1-OptiFine");
  EXPECT_EQ(profile["mainClass"], "net.minecraft.launchwrapper.Launch");
  EXPECT_FALSE(profile.contains("inheritsFrom"));
  const Json& libraries = profile["libraries"];
  EXPECT_EQ(libraries[libraries.size() - 2],
            (Json{{"downloads", {{"artifact", {{"path", "optifine/launchwrapper-of/2.3/launchwrapper-of-2.3.jar"}}}}},
                  {"name", "optifine:launchwrapper-of:2.3"}}));
  EXPECT_EQ(libraries.back(),
            (Json{{"downloads",
                   {{"artifact", {{"path", "optifine/OptiFine/1.20.1_HD_U_I6/OptiFine-1.20.1_HD_U_I6.jar"}}}}},
                  {"name", "optifine:OptiFine:1.20.1_HD_U_I6"}}));
  const Json& game_args = profile["arguments"]["game"];
  EXPECT_EQ(game_args[game_args.size() - 2], "--tweakClass");
  EXPECT_EQ(game_args.back(), "optifine.OptiFineTweaker");

  // The patcher got absolute paths and ran in the game folder.
  const std::string args = test::read_file(game / "fake-patcher-args");
  EXPECT_EQ(args.substr(0, args.find('\n')), (version_dir("1.20.1") / "1.20.1.jar").string());
  EXPECT_TRUE(args.ends_with(jar.string()));
  EXPECT_EQ(leftovers("1.20.1"), std::vector<std::string>{jar.string()});

  // The site's requests carried the installer's own user agent; the token went along.
  for (const auto& request : internet.requests()) {
    EXPECT_EQ(request.headers.at("user-agent"), "Quorvane/1.4.0 (OptiFine installer)");
  }
  EXPECT_EQ(internet.requests().back().target,
            std::string("/downloadx?f=") + kInstaller1201 + "&x=0e5a6b31c3f8d2b1a49f7e6c5d4b3a29");

  EXPECT_EQ(install("1.20.1"), "OptiFine is already installed for this version");
  EXPECT_EQ(statuses.size(), 2u);
}

TEST_F(OptiFineInstall, LegacyProfileGetsMojangLaunchwrapperCheckedByDigest) {
  test::install_vanilla(game, "1.12.2");
  test::serve_optifine_site(internet, kInstaller1122, Route{.body = test::patcher_installer("1.12.2", false)});
  const std::string launchwrapper = test::fake_nested_jar(33'000);
  internet.route("https://libraries.minecraft.net/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar",
                 Route{.body = launchwrapper});
  const fs::path lw_path = game / "libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar";

  // Bytes that do not match the published digest are refused and not stored.
  EXPECT_EQ(install("1.12.2"), "Mojang launchwrapper response is invalid");
  EXPECT_FALSE(fs::exists(lw_path));
  EXPECT_EQ(leftovers("1.12.2"), std::vector<std::string>{});

  settings.mojang_launchwrapper.sha1 = net::digest_hex(net::DigestKind::Sha1, launchwrapper);
  ASSERT_EQ(install("1.12.2"), "");
  EXPECT_EQ(test::read_file(lw_path), launchwrapper);
  const Json profile = *parse_json_strict(test::read_file(version_dir("1.12.2") / "optifine.json"));
  EXPECT_FALSE(profile.contains("arguments"));
  EXPECT_TRUE(profile["minecraftArguments"].get<std::string>().ends_with(
      "--versionType ${version_type} --tweakClass optifine.OptiFineTweaker"));
  EXPECT_EQ(profile["libraries"][profile["libraries"].size() - 2]["name"], "net.minecraft:launchwrapper:1.12");
}

TEST_F(OptiFineInstall, DownloadRefusalsLeaveNothing) {
  test::install_vanilla(game, "1.20.1");
  const std::string installer = test::patcher_installer("1.20.1", true);
  struct Case {
    const char* what;
    Route route;
    const char* error;
  };
  const Case cases[] = {
      {"declared above 64 MiB", Route{.body = "PK", .declared_length = 64ull * 1024 * 1024 + 1},
       "OptiFine: JAR не скачался (200 OK)"},
      {"not found", Route::text("gone", 404), "OptiFine: JAR не скачался (404 Not Found)"},
      {"redirect not followed", Route::redirect("https://optifine.net/elsewhere"), "OptiFine: JAR не скачался (302 Found)"},
      {"99,999 bytes", Route{.body = std::string(99'999, 'x')}, "OptiFine вернул неполный JAR"},
      {"100,000 bytes that are no ZIP", Route{.body = std::string(100'000, 'x'), .chunked = true}, nullptr},
      {"another version's installer", Route{.body = test::patcher_installer("1.19.4", true)},
       "Installer metadata does not match the selected Minecraft version"},
  };
  for (const Case& c : cases) {
    test::serve_optifine_site(internet, kInstaller1201, c.route);
    const std::string error = install("1.20.1");
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.what;
    } else {
      EXPECT_TRUE(error.starts_with("invalid ZIP archive")) << c.what << ": " << error;
    }
    EXPECT_EQ(leftovers("1.20.1"), std::vector<std::string>{}) << c.what;
    EXPECT_FALSE(fs::exists(version_dir("1.20.1") / "optifine.json")) << c.what;
  }
}

TEST_F(OptiFineInstall, SiteRefusals) {
  test::install_vanilla(game, "1.20.1");
  const std::string page = test::read_file(std::string(QV_OPTIFINE_PAGES_DIR) + "/downloads.html");
  struct Case {
    const char* what;
    Route downloads;
    std::string error;
  };
  const Case cases[] = {
      {"redirect", Route::redirect("https://optifine.net/"), "OptiFine: официальный каталог недоступен (302 Found)"},
      {"unknown status", Route::text(page, 599), "OptiFine: официальный каталог недоступен (599 <unknown status code>)"},
      {"declared above 2 MiB", Route{.body = page, .declared_length = 2 * 1024 * 1024 + 1},
       "OptiFine: официальный каталог недоступен (200 OK)"},
      {"streamed above 2 MiB", Route{.body = page + std::string(2 * 1024 * 1024, ' '), .chunked = true},
       "Ответ OptiFine слишком большой"},
      {"not UTF-8", Route::text(page + "\xC3("), "invalid utf-8 sequence of 1 bytes from index " + std::to_string(page.size())},
      // Exactly 2 MiB is read; the page then simply lacks the version.
      {"exactly 2 MiB", Route{.body = std::string(2 * 1024 * 1024, ' '), .chunked = true},
       "Для Minecraft 1.20.1 пока нет OptiFine в официальном каталоге"},
  };
  for (const Case& c : cases) {
    test::serve_optifine_site(internet, kInstaller1201, Route::text("unused"));
    internet.route("https://optifine.net/downloads", c.downloads);
    EXPECT_EQ(install("1.20.1"), c.error) << c.what;
  }
  test::serve_optifine_site(internet, kInstaller1201, Route::text("unused"));
  internet.route("https://optifine.net/adloadx", Route::text("<a href='downloadx?f=OptiFine_1.20.1_HD_U_I6.jar&x=12'>"));
  EXPECT_EQ(install("1.20.1"), "Официальный сайт OptiFine не выдал ссылку на JAR");
  EXPECT_EQ(internet.request_count("optifine.net", "/downloadx"), 0u);
  EXPECT_EQ(leftovers("1.20.1"), std::vector<std::string>{});
}

TEST_F(OptiFineInstall, PatcherFailuresRemoveTheLibraryJar) {
  test::install_vanilla(game, "1.20.1");
  test::serve_optifine_site(internet, kInstaller1201, Route{.body = test::patcher_installer("1.20.1", true)});
  struct Case {
    const char* mode;
    const char* error;
  };
  const Case cases[] = {
      {"fail", "OptiFine patcher failed (exit code: 1): Error: bad jar"},
      {"small", "OptiFine patcher produced an incomplete JAR"},
  };
  for (const Case& c : cases) {
    test::write_file(game / "fake-patcher-mode", c.mode);
    EXPECT_EQ(install("1.20.1"), c.error) << c.mode;
    EXPECT_EQ(leftovers("1.20.1"), std::vector<std::string>{}) << c.mode;
  }
}

TEST_F(OptiFineInstall, PatcherPastTheTimeLimitIsKilledWithItsChildren) {
  test::install_vanilla(game, "1.20.1");
  test::serve_optifine_site(internet, kInstaller1201, Route{.body = test::patcher_installer("1.20.1", true)});
  test::write_file(game / "fake-patcher-mode", "sleep");
  settings.patcher_timeout = 3s;

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(install("1.20.1"), "OptiFine patcher timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_EQ(leftovers("1.20.1"), std::vector<std::string>{});

  ASSERT_TRUE(fs::exists(game / "fake-patcher-child")) << "the patcher did not start its child in time";
  const pid_t child = std::stoi(test::read_file(game / "fake-patcher-child"));
  // Gone, or a zombie waiting for a parent that is not ours to reap it.
  bool alive = true;
  for (int i = 0; i < 100 && alive; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    alive = std::getline(stat, line) && line.find(") Z ") == std::string::npos;
    if (alive) std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(alive) << "patcher child " << child << " still runs";
  if (alive) ::kill(child, SIGKILL);
}

TEST_F(OptiFineInstall, ExistingLibraryJarIsRefusedAndKept) {
  test::install_vanilla(game, "1.20.1");
  test::serve_optifine_site(internet, kInstaller1201, Route{.body = test::patcher_installer("1.20.1", true)});
  const fs::path folder = game / "libraries/optifine/OptiFine/1.20.1_HD_U_I6";
  fs::create_directories(folder);
  test::write_file(folder / "OptiFine-1.20.1_HD_U_I6.jar", "earlier attempt");
  EXPECT_EQ(install("1.20.1"), "OptiFine library is already present; remove it before retrying");
  EXPECT_EQ(test::read_file(folder / "OptiFine-1.20.1_HD_U_I6.jar"), "earlier attempt");
  EXPECT_EQ(patching, 0);
}

TEST_F(OptiFineInstall, PatcherNeedingNewerJavaGetsItOrAPortableOne) {
  test::install_vanilla(game, "1.12.2");
  test::FakeInstaller fake;
  fake.patcher_class = test::class_file_head(61);
  fake.metadata = "1.12.2";
  test::serve_optifine_site(internet, kInstaller1122, Route{.body = test::build_fake_installer(fake)});
  std::vector<std::string> asked;
  OptiFineServices java = services();
  java.required_java_major = [](std::string_view) { return 8u; };
  java.find_java = [&](const fs::path& dir, std::uint32_t minimum, std::uint32_t preferred) {
    asked.push_back(fmt::format("find {} {} {}", dir == game, minimum, preferred));
    return std::optional<std::string>();
  };
  java.provide_java = [&](const fs::path&, std::uint32_t major) -> Result<std::string> {
    asked.push_back(fmt::format("provide {}", major));
    return fail(AppError::java_not_found("no runtime for 17"));
  };
  auto done = install_optifine(game.string(), "1.12.2", java, settings);
  EXPECT_EQ(done.error(), "Java not found: no runtime for 17");
  EXPECT_EQ(asked, (std::vector<std::string>{"find true 17 8", "provide 17"}));
  EXPECT_EQ(leftovers("1.12.2"), std::vector<std::string>{});
}

TEST_F(OptiFineInstall, RefusesBeforeAnyRequest) {
  test::install_vanilla(game, "1.20.1");
  fs::create_directories(version_dir("1.19.4"));
  struct Case {
    std::string game_dir;
    std::string version;
    std::string error;
  };
  const Case cases[] = {
      {game.string(), "../1.20.1", ""},
      {game.string(), "1.19.4", "No such file or directory (os error 2)"},
      {game.string(), "1.16.5", ""},
      {(temp.path() / "missing").string(), "1.20.1", ""},
  };
  for (const Case& c : cases) {
    auto done = install_optifine(c.game_dir, c.version, services(), settings);
    ASSERT_FALSE(done) << c.version;
    if (!c.error.empty()) {
      EXPECT_EQ(done.error(), c.error);
    }
  }
  EXPECT_TRUE(internet.requests().empty());
  EXPECT_TRUE(statuses.empty());
}

}  // namespace
}  // namespace qv
