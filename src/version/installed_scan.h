#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/json.h"
#include "fs/path_text.h"

namespace qv {

struct InstalledVersionInfo {
  bool installed = false;
  bool vanilla = false;
  bool fabric = false;
  bool forge = false;
  bool neoforge = false;
  bool optifine = false;
};

using InstalledVersions = std::map<std::string, InstalledVersionInfo>;

// The client JAR of `id` is a file (links followed) of more than 100000 bytes.
// An id that is not a safe version folder name is never present.
bool client_jar_present(const std::filesystem::path& versions, std::string_view id);

// The profile file reads, parses, has a non-empty text `mainClass` and
// classifies as exactly `loader`.
bool profile_matches_loader(const std::filesystem::path& profile, std::string_view loader);

// Which versions the game directory holds, and for which loaders, from the
// files alone. `game_dir` is used exactly as given; never fails.
InstalledVersions scan_installed_versions(const PathText& game_dir);

// The page's answer: id to {installed, vanilla, fabric, forge, neoforge, optifine}.
Json installed_versions_to_json(const InstalledVersions& versions);

}  // namespace qv
