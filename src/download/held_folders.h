#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "fs/unique_fd.h"

namespace qv {

// The target folders of one install: each is reached once by the game
// directory's one walk (made when missing) and its descriptor then held for the
// later files in it, so thousands of files cost a few hundred walks. A folder
// swapped for a link after its walk is not followed: the files go into the
// folder that was walked. Safe from any thread.
class HeldFolders {
 public:
  explicit HeldFolders(const GameDir& game_dir);

  // The folder `below` the game directory; fails with the walk's error number
  // (see walk_met_link_or_file).
  std::expected<std::shared_ptr<const UniqueFd>, int> open(const RelativePath& below);

 private:
  const GameDir& game_dir_;
  // Past this many the rest are walked each time, so the process keeps
  // descriptors to spare.
  std::size_t max_held_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const UniqueFd>> held_;
};

}  // namespace qv
