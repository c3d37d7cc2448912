#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "fs/dir_ops.h"
#include "fs/game_dir.h"
#include "mods/held_dir.h"

namespace qv::testing {

namespace fs = std::filesystem;

// A scratch folder with a checked game directory "game" inside it; the rest of
// the folder stands for the world outside the game directory.
class ScratchGame {
 public:
  ScratchGame() {
    std::string pattern = (fs::temp_directory_path() / "qv-mods-XXXXXX").string();
    root_ = fs::canonical(::mkdtemp(pattern.data()));
    fs::create_directory(root_ / "game");
    game_.emplace(*resolve_game_dir((root_ / "game").string(), false));
  }
  ~ScratchGame() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ScratchGame(const ScratchGame&) = delete;
  ScratchGame& operator=(const ScratchGame&) = delete;

  const GameDir& game() const { return *game_; }
  fs::path operator/(std::string_view relative) const { return root_ / relative; }

  // The folder at `relative` (created when missing), held.
  HeldDir hold(std::string_view relative) const {
    fs::create_directories(root_ / relative);
    return HeldDir{root_ / relative, *open_directory(root_ / relative)};
  }
  HeldDir game_root() const { return hold("game"); }

  fs::path write(std::string_view relative, std::string_view text) const {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
    return root_ / relative;
  }
  std::string read(std::string_view relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The inode of the file at `relative`, not followed; 0 when there is none.
  std::uint64_t inode(std::string_view relative) const {
    struct stat info {};
    return ::lstat((root_ / relative).c_str(), &info) == 0 ? info.st_ino : 0;
  }
  void link(std::string_view relative, const fs::path& target) const {
    fs::create_directories((root_ / relative).parent_path());
    fs::create_symlink(target, root_ / relative);
  }

  // Every file and link below `relative`, hidden ones included: its path below
  // that folder mapped to its content, or to "-> target" for a link. The
  // content lock's file stays once made and is left out.
  std::map<std::string, std::string> files(std::string_view relative) const {
    std::map<std::string, std::string> found;
    const fs::path base = root_ / relative;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
      const std::string key = it->path().lexically_relative(base).string();
      if (is_lock_state(it->path())) continue;
      if (it->is_symlink()) found[key] = "-> " + fs::read_symlink(it->path()).string();
      else if (it->is_regular_file()) found[key] = read(it->path().lexically_relative(root_).string());
    }
    return found;
  }

  // files("game") without the modpack registry: the player's and the packs' files alone.
  std::map<std::string, std::string> game_files() const {
    auto found = files("game");
    found.erase("installed_modpacks.json");
    return found;
  }

  // files() with every folder as well ("<folder>"), to compare a whole tree
  // before and after an operation.
  std::map<std::string, std::string> snapshot(std::string_view relative) const {
    auto found = files(relative);
    const fs::path base = root_ / relative;
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_directory() && !it->is_symlink() && !is_lock_state(it->path()))
        found[it->path().lexically_relative(base).string()] = "<folder>";
    return found;
  }

 private:
  // The game directory's ".quorvane" folder and the content lock's file in it.
  bool is_lock_state(const fs::path& path) const {
    const fs::path state = root_ / "game" / ".quorvane";
    return path == state || path == state / "content.lock";
  }

  fs::path root_;
  std::optional<GameDir> game_;
};

}  // namespace qv::testing
