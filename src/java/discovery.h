#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv {

// One usable Java executable and the major version it reported.
struct JavaInstallation {
  std::string path;
  std::uint32_t major = 0;
  friend bool operator==(const JavaInstallation&, const JavaInstallation&) = default;
};

// A hung or broken Java must not hold the launcher; a cold start fits well within this.
inline constexpr std::chrono::milliseconds java_probe_timeout{15000};

// Where and how Java is looked for on one kind of system.
struct JavaSearch {
  // Folders whose every entry may be a Java home, searched in this order.
  std::vector<std::filesystem::path> vendor_folders;
  // The executable inside a Java home's "bin" folder.
  std::string executable;
  char path_list_separator = ':';
  // Joins a folder and a name into a candidate path.
  char dir_separator = '/';
  // Drive-letter ("C:\") and UNC ("\\server") folders count as absolute.
  bool windows_absolute_forms = false;
  // Windows paths differ only in letter case name the same file.
  bool case_insensitive_paths = false;
  std::chrono::milliseconds probe_timeout = java_probe_timeout;
  // Reads an environment variable; nothing when unset.
  std::function<std::optional<std::string>(const char*)> getenv;

  // The usual places of `platform`, read from this process's environment.
  static JavaSearch for_platform(const Platform& platform);
};

// Runs `path -version` under the time-out; the installation when it ends with
// 0 and names a version.
std::optional<JavaInstallation> probe_java_version(const std::string& path,
                                                   std::chrono::milliseconds timeout = java_probe_timeout);

// The candidate executables in search order, before any check or probe.
std::vector<std::string> java_candidates(const JavaSearch& search);

// Every distinct candidate that exists and answers a probe, in the order found.
std::vector<JavaInstallation> discover_java_installations(const JavaSearch& search);

}  // namespace qv
