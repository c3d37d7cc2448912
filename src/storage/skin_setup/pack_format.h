#pragma once

#include <cstdint>
#include <string_view>

#include "fs/game_dir.h"

namespace qv {

// A resource pack format: its number and, for the newer formats, a minor.
struct PackFormat {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend bool operator==(const PackFormat&, const PackFormat&) = default;
};

// The format of the installed version: `pack_version`.`resource` of the
// "version.json" in its client JAR, else the built-in table by the numbers of
// the version id. Never fails.
PackFormat resource_pack_format(const GameDir& game, std::string_view version_id);

// The table alone: the pack format of a game version id, minor 0.
PackFormat pack_format_from_version_id(std::string_view version_id);

}  // namespace qv
