#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/zip_entry.h"
#include "version/optifine_names.h"

namespace qv {

// The installer's own launchwrapper library, carried as a top-level JAR entry.
struct NestedLaunchwrapper {
  std::string version;
  std::string jar_bytes;
};

struct OptiFineInstallerInfo {
  std::optional<NestedLaunchwrapper> nested_launchwrapper;
  // The Java feature version the patcher class was compiled for.
  std::uint32_t patcher_java_major = 0;
};

inline constexpr std::uint64_t optifine_installer_min_bytes = 100'000;
inline constexpr std::uint64_t optifine_installer_max_bytes = 64 * 1024 * 1024;
inline constexpr std::size_t optifine_installer_max_entries = 15'000;

// Checks, offline and without running or extracting anything, that the file is
// an OptiFine installer for the game version, and reads what the install needs.
TextResult<OptiFineInstallerInfo> inspect_optifine_installer(const std::filesystem::path& installer,
                                                             std::string_view minecraft_version);

// The first entry, in stored order, that is a launchwrapper-of JAR at the archive's top level.
std::optional<std::string> find_launchwrapper_entry(std::span<const archive::ZipEntry> entries);

}  // namespace qv
