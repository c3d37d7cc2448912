/*
 * Shared helpers for the skin tests: writing raw bytes after creating the parent folders, listing
 * a tree with its contents for exact comparison, and SkinScratch, a temporary root holding a game
 * folder and a data folder that is removed when the test ends.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "account_fixture.h"
#include "fs/game_dir.h"

namespace qv::test {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // Truncates any existing file; binary mode keeps the bytes exactly as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file below `root` with its bytes, by relative path; folders end in "/".
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).string();
    // Links are checked first, so their target text is recorded instead of what they point to.
    if (entry.is_symlink())
      files[relative] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      files[relative + "/"] = "";
    else
      files[relative] = read_text(entry.path());
  }
  return files;
}

// A scratch folder with a game directory and a launcher data folder,
// removed afterwards.
class SkinScratch {
 public:
  SkinScratch() {
    std::string pattern = (fs::temp_directory_path() / "qv-skins-XXXXXX").string();
    // canonical resolves a temporary path that is itself reached through a link, so paths built
    // here compare equal to resolved ones.
    root_ = fs::canonical(::mkdtemp(pattern.data()));
    fs::create_directories(root_ / "game");
  }
  ~SkinScratch() {
    std::error_code ignored;
    // Owner permissions are added back to the root first, so that remove_all can still enter it.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  SkinScratch(const SkinScratch&) = delete;
  SkinScratch& operator=(const SkinScratch&) = delete;

  const fs::path& root() const { return root_; }
  fs::path game_path() const { return root_ / "game"; }
  fs::path game_file(const std::string& relative) const { return game_path() / relative; }
  fs::path data_dir() const { return root_ / "data" / "Ferrowick"; }
  fs::path skin_file(const std::string& uuid) const { return data_dir() / "skins" / (uuid + ".png"); }
  GameDir game() const { return *resolve_game_dir(game_path().string(), false); }

 private:
  fs::path root_;
};

}  // namespace qv::test
