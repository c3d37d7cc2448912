/*
 * Builds scratch game directories and installed version profiles for the launch tests. GameTree
 * makes a temporary root with mkdtemp, writes files and folders below it, and hands out folders
 * held open through the game directory code. profile_fixtures lists the real profiles.
 * installed_profile loads one and merges in its loader's document. install_for_launch then writes
 * every file a launch of that profile reads. Failures throw std::runtime_error through require, so
 * a broken fixture stops the test instead of giving misleading results.
 */
#include "launch_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "core/json_access.h"
#include "download/loader_profile.h"
#include "download/profile_file.h"
#include "fs/library_path.h"
#include "fs/safe_path.h"
#include "zip_builder.h"

namespace qv::testing {
namespace {

void require(bool condition, std::string_view what) {
  if (!condition) throw std::runtime_error(std::string(what));
}

// Goes through resolve_game_dir and RelativePath::parse rather than plain path joining, so a held
// folder is opened the same way the launch code opens one. Each step that fails throws.
UniqueFd open_below(const std::filesystem::path& root, std::string_view relative, bool create) {
  auto game_dir = resolve_game_dir(root.string(), false);
  require(game_dir.has_value(), "test game directory does not resolve");
  auto below = RelativePath::parse(relative);
  require(below.has_value(), "bad relative path in test");
  auto fd = game_dir->open_dir(*below, create);
  require(fd.has_value(), "cannot open test folder");
  return std::move(*fd);
}

// A Fabric profile for 1.21.1 as the Fabric meta service builds it: the
// loader's own library list, then the mappings and the loader.
Json fabric_1_21_1_document() {
  // Common libraries come before client libraries, matching the order the comment above describes.
  const Json installer = fixture_json("fabric/loader-installer-json-0.16.14.json");
  Json libraries = Json::array();
  for (const char* side : {"common", "client"}) {
    for (const Json& library : installer["libraries"][side]) libraries.push_back(library);
  }
  libraries.push_back({{"name", "net.fabricmc:intermediary:1.21.1"}, {"url", "https://maven.fabricmc.net/"}});
  libraries.push_back({{"name", "net.fabricmc:fabric-loader:0.16.14"}, {"url", "https://maven.fabricmc.net/"}});
  return {{"id", "fabric-loader-0.16.14-1.21.1"},
          {"inheritsFrom", "1.21.1"},
          {"mainClass", installer["mainClass"]["client"]},
          {"libraries", libraries},
          {"arguments", {{"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}, {"game", Json::array()}}}};
}

// Gathers every file a library may name: the artifact path, each classifier path, and the path
// derived from its maven name. The same path can appear twice, for example as both artifact and
// maven path, and writing it again only overwrites the file.
std::vector<std::string> library_files(const Json& library) {
  std::vector<std::string> files;
  if (auto artifact = json_string_at(library, {"downloads", "artifact", "path"})) files.push_back(*artifact);
  if (const Json* classifiers = json_at(library, {"downloads", "classifiers"});
      classifiers && classifiers->is_object()) {
    for (const auto& [key, entry] : classifiers->items()) {
      if (auto path = json_string_at(entry, {"path"})) files.push_back(*path);
    }
  }
  if (auto name = json_string_at(library, {"name"})) {
    if (auto path = maven_library_path(*name)) files.push_back(*path);
  }
  return files;
}

bool is_classifier_path(const Json& library, const std::string& path) {
  const Json* classifiers = json_at(library, {"downloads", "classifiers"});
  if (classifiers == nullptr || !classifiers->is_object()) return false;
  for (const auto& [key, entry] : classifiers->items()) {
    // A missing path gives an empty optional, which never equals a string.
    if (json_string_at(entry, {"path"}) == path) return true;
  }
  return false;
}

}  // namespace

GameTree::GameTree() {
  // Memory-backed where there is such a folder: these tests make thousands of
  // small files. Both names are 25 bytes long, so class paths built below
  // either have the same length.
  std::error_code error;
  // An error from the check only makes is_directory false, so the fallback under /tmp is used.
  const bool in_memory = std::filesystem::is_directory("/dev/shm", error);
  std::string pattern = in_memory ? "/dev/shm/qv-launch-XXXXXX" : "/tmp/qv-launch-pad-XXXXXX";
  // mkdtemp replaces the X's in the buffer itself, so pattern then holds the created folder's
  // name.
  require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
  // Canonical form resolves any symlinks in the temporary folder's path, so text() matches the
  // folder's real path.
  root_ = std::filesystem::canonical(pattern);
}

GameTree::GameTree(const std::filesystem::path& parent) {
  std::string pattern = (parent / "qv-launch-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
  root_ = std::filesystem::canonical(pattern);
}

GameTree::~GameTree() {
  std::error_code ignored;
  // Errors are ignored so that a destructor never throws.
  std::filesystem::remove_all(root_, ignored);
}

GameDir GameTree::game_dir() const {
  auto resolved = resolve_game_dir(root_.string(), false);
  require(resolved.has_value(), "test game directory does not resolve");
  return std::move(*resolved);
}

std::filesystem::path GameTree::write(std::string_view relative, std::string_view content) const {
  const auto path = root_ / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::filesystem::path GameTree::folder(std::string_view relative) const {
  std::filesystem::create_directories(root_ / relative);
  return root_ / relative;
}

HeldFolder GameTree::held(std::string_view relative) const {
  // create is false, so the folder must already exist, as launch_folder ensures by making its
  // subfolders first.
  return HeldFolder{open_below(root_, relative, false), (root_ / relative).string()};
}

HeldFolder GameTree::launch_folder(std::string_view id) const {
  const std::string relative = ".quorvane/runtime/" + std::string(id);
  folder(relative + "/natives");
  folder(relative + "/temp");
  return held(relative);
}

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<RawZipEntry> raw;
  for (const auto& [name, content] : entries) raw.push_back(zip_entry(name, content));
  return build_zip(raw);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Json fixture_json(std::string_view relative) {
  std::ifstream in(std::filesystem::path(QV_FIXTURES_DIR) / relative, std::ios::binary);
  require(in.good(), "missing fixture");
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

const std::vector<ProfileFixture>& profile_fixtures() {
  // Built once on first call and shared by every caller. For loader entries the name differs from
  // the base version_id.
  static const std::vector<ProfileFixture> fixtures{
      {"1.5.2", "1.5.2", std::nullopt},
      {"1.6.4", "1.6.4", std::nullopt},
      {"1.7.10", "1.7.10", std::nullopt},
      {"1.8.9", "1.8.9", std::nullopt},
      {"1.12.2", "1.12.2", std::nullopt},
      {"1.16.5", "1.16.5", std::nullopt},
      {"1.19.4", "1.19.4", std::nullopt},
      {"1.20.1", "1.20.1", std::nullopt},
      {"1.21.1", "1.21.1", std::nullopt},
      {"1.21.4", "1.21.4", std::nullopt},
      {"1.21.11", "1.21.11", std::nullopt},
      {"26.2", "26.2", std::nullopt},
      {"26.3-snapshot-9", "26.3-snapshot-9", std::nullopt},
      {"fabric-1.20.1", "1.20.1", "fabric"},
      {"fabric-1.21.1", "1.21.1", "fabric"},
      {"forge-1.7.10", "1.7.10", "forge"},
      {"forge-1.12.2", "1.12.2", "forge"},
      {"forge-1.20.1", "1.20.1", "forge"},
      {"forge-1.21.1", "1.21.1", "forge"},
      {"neoforge-1.21.1", "1.21.1", "neoforge"},
  };
  return fixtures;
}

Json installed_profile(const ProfileFixture& fixture) {
  Json profile = fixture_json("mojang/versions/" + fixture.version_id + ".json");
  // Without a loader, the base profile is returned unmerged.
  if (!fixture.loader) return profile;
  const std::string& loader = *fixture.loader;
  const std::string& id = fixture.version_id;
  if (loader == "fabric" && id == "1.20.1") {
    merge_loader_profile(profile, fixture_json("fabric/fabric-loader-0.14.21-1.20.1.profile.json"), LoaderKind::Fabric,
                         "0.14.21");
  } else if (loader == "fabric" && id == "1.21.1") {
    merge_loader_profile(profile, fabric_1_21_1_document(), LoaderKind::Fabric, "0.16.14");
  } else if (loader == "forge" && id == "1.7.10") {
    merge_loader_profile(profile, fixture_json("forge/1.7.10-10.13.4.1614.install_profile.json")["versionInfo"],
                         LoaderKind::Forge, "10.13.4.1614");
  } else if (loader == "forge" && id == "1.12.2") {
    merge_loader_profile(profile, fixture_json("forge/1.12.2-14.23.5.2859.version.json"), LoaderKind::Forge,
                         "14.23.5.2859");
  } else if (loader == "forge" && id == "1.20.1") {
    merge_loader_profile(profile, fixture_json("forge/1.20.1-47.4.10.version.json"), LoaderKind::Forge, "47.4.10");
  } else if (loader == "forge" && id == "1.21.1") {
    merge_loader_profile(profile, fixture_json("forge/1.21.1-52.1.0.version.json"), LoaderKind::Forge, "52.1.0");
  } else if (loader == "neoforge" && id == "1.21.1") {
    merge_loader_profile(profile, fixture_json("neoforge/21.1.248.version.json"), LoaderKind::NeoForge, "21.1.248");
  } else {
    // Any loader and version pair without a branch above throws, so a new fixture entry needs a
    // matching document here.
    throw std::runtime_error("no loader document for " + fixture.name);
  }
  return profile;
}

void install_for_launch(const GameTree& tree, const ProfileFixture& fixture, const Json& profile) {
  const std::string& id = fixture.version_id;
  // Written as the install writes profile files.
  const std::string text = *profile_file_text(profile);
  tree.write("versions/" + id + "/" + id + ".json", text);
  // A loader profile is written twice, under the version ID and under the loader's name, with the
  // same text.
  if (fixture.loader) tree.write("versions/" + id + "/" + *fixture.loader + ".json", text);
  tree.write("versions/" + id + "/" + id + ".jar");
  tree.folder("assets");
  if (auto log_config = json_string_at(profile, {"logging", "client", "file", "id"})) {
    tree.write("assets/log_configs/" + *log_config, "<Configuration/>");
  }
  for (const Json& library : profile["libraries"]) {
    for (const std::string& path : library_files(library)) {
      require(is_safe_relative_path(path), "unsafe library path in a fixture");
      if (!is_classifier_path(library, path)) {
        tree.write("libraries/" + path);
        continue;
      }
      // The stem drops the last four characters, the ".jar": "x-natives-linux.jar" gives the entry
      // "x-natives-linux.so".
      const std::string file_name = path.substr(path.rfind('/') + 1);
      const std::string stem = file_name.substr(0, file_name.size() - 4);
      tree.write("libraries/" + path,
                 zip_of({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"}, {stem + ".so", "native " + stem}}));
    }
  }
}

}  // namespace qv::testing
