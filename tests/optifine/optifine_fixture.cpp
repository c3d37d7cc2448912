#include "optifine_fixture.h"

#include <cstdlib>
#include <stdexcept>

namespace qv::test {
namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

const std::string& fake_patcher_class() {
  static const std::string bytes = [] {
    static TempDir classes;
    const std::string command = "javac -nowarn --release 8 -d '" + classes.path().string() + "' '" +
                                QV_OPTIFINE_JAVA_DIR + "/optifine/Patcher.java' 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("javac failed: " + command);
    return read_file(classes.path() / "optifine" / "Patcher.class");
  }();
  return bytes;
}

std::string patcher_installer(const std::string& minecraft_version, bool with_nested_launchwrapper) {
  FakeInstaller installer;
  installer.patcher_class = fake_patcher_class();
  installer.metadata = "OptiFine_" + minecraft_version + "_HD_U MC_VERSION " + minecraft_version;
  if (with_nested_launchwrapper) installer.entries = {{"launchwrapper-of-2.3.jar", fake_nested_jar(24'000)}};
  installer.total_size = 150'000;
  return build_fake_installer(installer);
}

void serve_optifine_site(TestInternet& internet, const std::string& installer_name, Route installer) {
  internet.route("https://optifine.net/downloads",
                 Route::text(read_file(std::string(QV_OPTIFINE_PAGES_DIR) + "/downloads.html")));
  const std::string link_page =
      replace_all(read_file(std::string(QV_OPTIFINE_PAGES_DIR) + "/adloadx.html"), "OptiFine_1.20.1_HD_U_I6.jar",
                  installer_name);
  internet.route("https://optifine.net/adloadx", Route::text(link_page));
  internet.route("https://optifine.net/downloadx", std::move(installer));
}

void install_vanilla(const std::filesystem::path& game_dir, const std::string& version) {
  const auto dir = game_dir / "versions" / version;
  std::filesystem::create_directories(dir);
  write_file(dir / (version + ".jar"), "PK client jar of " + version);
  std::filesystem::copy_file(std::string(QV_SHARED_FIXTURES_DIR) + "/mojang/versions/" + version + ".json",
                             dir / (version + ".json"));
}

}  // namespace qv::test
