#pragma once

#include <string>

#include "fs/game_dir.h"
#include "fs/unique_fd.h"

namespace qv {

// A folder of one launch that the caller holds open, with the text that names
// it in messages and JVM arguments. Files are made through `fd` only.
struct HeldFolder {
  UniqueFd fd;
  std::string path;
};

// The game directory as the launch writes it into paths and arguments, with
// bytes that are not UTF-8 replaced.
std::string game_dir_text(const GameDir& game_dir);

}  // namespace qv
