#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "java/discovery.h"

namespace qv {

// Where the launcher keeps its own Java runtimes in a game directory.
std::filesystem::path portable_java_base(const std::filesystem::path& game_dir);

// The folder name of the runtime of one major, "java-21".
std::string portable_runtime_name(std::uint32_t major);

// The executable inside a runtime folder: bin/<executable>.
std::filesystem::path runtime_executable(const std::filesystem::path& runtime_dir, const JavaSearch& search);

}  // namespace qv
