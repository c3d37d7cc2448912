#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "version/optifine_names.h"

namespace qv {

// A library entry of the OptiFine profile: its maven name and artifact path under `libraries`.
struct LibraryRef {
  std::string name;
  std::string path;
};

// The installed vanilla profile of version `version_id`: `vanilla.json` of its folder
// when present, else "{version_id}.json"; at most 16 MiB, read strictly.
TextResult<Json> read_vanilla_profile(const std::filesystem::path& game_dir, std::string_view version_id);

// The vanilla profile turned into the OptiFine one: own id, the launchwrapper main
// class, the two libraries at the end, the tweaker among the game arguments.
TextResult<Json> build_optifine_profile(Json vanilla, std::string_view version_id, const LibraryRef& launchwrapper,
                                        const LibraryRef& optifine);

// Pretty JSON with two spaces, members in byte order of their keys at every level,
// no trailing line feed.
TextResult<std::string> serialize_optifine_profile(const Json& profile);

}  // namespace qv
