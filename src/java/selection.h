#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/app_error.h"
#include "java/discovery.h"

namespace qv {

// The Java for a required major (21 when none is given) among `found`, or the
// JavaNotFound error that tells the player what is missing.
Result<std::string> choose_installed_java(std::span<const JavaInstallation> found,
                                          std::optional<std::uint32_t> required);

// choose_installed_java over a fresh discovery.
Result<std::string> select_installed_java(std::optional<std::uint32_t> required, const JavaSearch& search);

// The best of `candidates` for a minimum and a preferred major: the preferred
// one, else the nearest below it, else the nearest above; the earlier on a tie.
std::optional<std::string> best_java_for(std::span<const JavaInstallation> candidates, std::uint32_t minimum,
                                         std::uint32_t preferred);

// best_java_for over the game directory's portable runtimes, then the discovered Javas.
std::optional<std::string> list_java_installations(const std::filesystem::path& game_dir, std::uint32_t minimum,
                                                   std::uint32_t preferred, const JavaSearch& search);

// "javaw.exe" beside a "java.exe" when that file exists; otherwise `java_path` unchanged.
std::string javaw_path(const std::string& java_path);

}  // namespace qv
