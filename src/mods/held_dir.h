#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "fs/game_dir.h"
#include "fs/unique_fd.h"

namespace qv {

// A folder reached by a no-follow walk and held open. Work inside it acts on
// the descriptor, so a folder swapped for a link afterwards is never entered;
// the path only names it in messages and for the opener.
struct HeldDir {
  std::filesystem::path path;
  UniqueFd fd;
};

// The game directory's own folder, held.
Result<HeldDir> hold_game_root(const GameDir& game);

// A second descriptor of the same folder, for a holder that outlives the first.
Result<HeldDir> duplicate_held(const HeldDir& dir);

// Why a folder listing failed: the errno of opening it, or (entry_failed) of
// reading one of its entries.
struct DirReadError {
  int code = 0;
  bool entry_failed = false;
};

// The names in a held folder without "." and "..", in listing order.
std::expected<std::vector<std::string>, DirReadError> read_dir_names(const HeldDir& dir);

}  // namespace qv
