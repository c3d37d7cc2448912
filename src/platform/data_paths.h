#pragma once

#include <filesystem>

namespace qv {

// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path user_data_dir();

// The window shell's own folder below it; the web view keeps its storage here.
std::filesystem::path shell_data_dir();

// The launcher's data folder (accounts, skins) below it.
std::filesystem::path launcher_data_dir();

}  // namespace qv
