#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qv::shell {

// Creates the folder and its missing parents; an existing folder is success.
// The error is the system's text ("File exists (os error 17)").
std::expected<void, std::string> create_dir_all(const std::filesystem::path& path);

// The start-up hook: the shell's per-user folder must exist.
std::expected<void, std::string> setup_app_data_dir();

}  // namespace qv::shell
