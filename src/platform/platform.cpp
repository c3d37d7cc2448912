/*
 * Defines fixed Windows and Linux descriptions as constant tables and picks the host's at compile
 * time from _WIN32. The spans point into namespace-scope arrays, so the returned references stay
 * valid for the whole program.
 */
#include "platform/platform.h"

#include <array>

namespace qv {
namespace {

// Listed in trying order: the 64-bit classifier comes before the plain one.
constexpr std::array<std::string_view, 2> windows_natives{"natives-windows-64", "natives-windows"};
constexpr std::array<std::string_view, 2> linux_natives{"natives-linux-64", "natives-linux"};
constexpr std::array<std::string_view, 2> windows_java{"javaw.exe", "java.exe"};
constexpr std::array<std::string_view, 1> linux_java{"java"};

constexpr Platform windows_platform{
    .os_name = "windows",
    .arch_bits = "64",
    .natives_classifier_fallbacks = windows_natives,
    .classpath_separator = ';',
    .path_list_separator = ';',
    .java_executable_names = windows_java,
    .runtime_key = "windows-x64",
};

constexpr Platform linux_platform{
    .os_name = "linux",
    .arch_bits = "64",
    .natives_classifier_fallbacks = linux_natives,
    .classpath_separator = ':',
    .path_list_separator = ':',
    .java_executable_names = linux_java,
    .runtime_key = "linux",
};

}  // namespace

const Platform& Platform::windows() { return windows_platform; }
const Platform& Platform::linux() { return linux_platform; }

// Every non-Windows build, not only Linux, gets the Linux description.
const Platform& Platform::host() {
#ifdef _WIN32
  return windows_platform;
#else
  return linux_platform;
#endif
}

}  // namespace qv
