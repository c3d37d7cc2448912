#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "fs/game_dir.h"
#include "launch/launch_folder.h"

namespace qv::testing {

// A scratch game directory, removed afterwards; its path is 25 bytes long.
class GameTree {
 public:
  GameTree();
  // Below `parent` instead, for measurements on a real disk.
  explicit GameTree(const std::filesystem::path& parent);
  ~GameTree();
  GameTree(const GameTree&) = delete;
  GameTree& operator=(const GameTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string text() const { return root_.string(); }
  GameDir game_dir() const;

  std::filesystem::path write(std::string_view relative, std::string_view content = "x") const;
  std::filesystem::path folder(std::string_view relative) const;
  // An existing folder below the root, held open.
  HeldFolder held(std::string_view relative) const;
  // .quorvane/runtime/<id> with its natives and temp folders, held open.
  HeldFolder launch_folder(std::string_view id) const;

 private:
  std::filesystem::path root_;
};

// A stored ZIP of whole entries, in order.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries);

Json fixture_json(std::string_view relative);

// The whole file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// One real version profile as a launch finds it once installed.
struct ProfileFixture {
  std::string name;
  std::string version_id;
  std::optional<std::string> loader;
};

const std::vector<ProfileFixture>& profile_fixtures();

// The profile file the install leaves for the launch: Mojang's version
// profile, merged with the loader's own document for a loader.
Json installed_profile(const ProfileFixture& fixture);

// Everything a launch of `fixture` reads below `tree`: its profile files, the
// client JAR, the logging configuration, and one file for every library path
// the profile names for any system. A native classifier JAR holds one library
// named after the JAR (".so"), beside a manifest.
void install_for_launch(const GameTree& tree, const ProfileFixture& fixture, const Json& profile);

}  // namespace qv::testing
