#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "storage/skins/skin_files.h"

namespace qv {

// The folder "skins" in the launcher's data folder, created when missing
// (private to the user, as the data folder is) and held open; it must be a
// plain directory. Nothing is cached: every call checks again.
std::expected<HeldFolder, std::string> skins_dir(const std::filesystem::path& data_dir);

}  // namespace qv
