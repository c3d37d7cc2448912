#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// One entry of a versions folder as the installed-version commands see it.
struct VersionFolder {
  std::string raw_name;      // the name on disk, for paths
  std::string name;          // the name as text (invalid UTF-8 replaced)
  std::filesystem::path path;
};

// The entries of `versions` that are directories, links followed, in byte
// order of their names. Nothing when it is missing, not a directory or cannot be listed;
// entries that fail to read are skipped.
std::vector<VersionFolder> list_version_folders(const std::filesystem::path& versions);

}  // namespace qv
