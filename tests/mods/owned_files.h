#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mods/modpacks/modpack_registry.h"
#include "net/body_parts.h"
#include "scratch_game.h"

namespace qv::testing {

// Writes `files` (path below the game directory, content) and answers the
// record of an installed pack `id` that owns them, each with its digest.
inline ModpackRecord place_owned_files(const ScratchGame& scratch, std::string id,
                                       const std::vector<std::pair<std::string, std::string>>& files) {
  ModpackRecord record{.id = id,
                       .name = id,
                       .version = "1",
                       .summary = {},
                       .enabled = true,
                       .files = {},
                       .file_hashes = {},
                       .installed_at = 1,
                       .total_size = 0,
                       .loader = "fabric"};
  for (const auto& [path, content] : files) {
    scratch.write("game/" + path, content);
    record.files.push_back(path);
    record.file_hashes[path] = net::digest_hex(net::DigestKind::Sha512, content);
  }
  return record;
}

}  // namespace qv::testing
