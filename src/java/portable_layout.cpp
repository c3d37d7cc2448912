/*
 * Builds the paths of the launcher's own Java runtimes: a base folder in the game directory, one
 * folder per major, and the executable in its bin folder.
 */
#include "java/portable_layout.h"

#include <fmt/format.h>

namespace qv {

std::filesystem::path portable_java_base(const std::filesystem::path& game_dir) {
  return game_dir / ".quorvane" / "java";
}

std::string portable_runtime_name(std::uint32_t major) { return fmt::format("java-{}", major); }

std::filesystem::path runtime_executable(const std::filesystem::path& runtime_dir, const JavaSearch& search) {
  return runtime_dir / "bin" / search.executable;
}

}  // namespace qv
