/*
 * Chooses a Java executable from probed installations. choose_installed_java needs an exact major,
 * allows two narrow fallbacks and explains any miss, while best_java_for ranks candidates by a
 * preferred major above a minimum. list_java_installations feeds best_java_for the game
 * directory's portable runtimes ahead of the discovered ones, so on a tied rank a portable runtime
 * wins. javaw_path then swaps a console "java.exe" for its windowless sibling when one exists.
 */
#include "java/selection.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "java/portable_layout.h"

namespace qv {
namespace {

const JavaInstallation* first_with_major(std::span<const JavaInstallation> found, std::uint32_t major) {
  for (const auto& java : found) {
    if (java.major == major) return &java;
  }
  return nullptr;
}

// Among majors in [low, high], the one nearest `target`; the earliest on a tie.
const JavaInstallation* nearest_in_range(std::span<const JavaInstallation> found, std::uint32_t target,
                                         std::uint32_t low, std::uint32_t high) {
  const JavaInstallation* best = nullptr;
  std::uint32_t best_distance = 0;
  for (const auto& java : found) {
    if (java.major < low || java.major > high) continue;
    // The distance is taken in whichever direction is non-negative, since unsigned subtraction
    // would wrap.
    const std::uint32_t distance = java.major > target ? java.major - target : target - java.major;
    if (best == nullptr || distance < best_distance) best = &java, best_distance = distance;
  }
  return best;
}

std::vector<JavaInstallation> portable_runtimes(const std::filesystem::path& game_dir, const JavaSearch& search) {
  std::vector<JavaInstallation> found;
  std::error_code error;
  std::filesystem::directory_iterator it(portable_java_base(game_dir), error);
  // An unreadable or absent base folder yields an empty list, and an error mid-listing keeps the
  // folders seen so far.
  if (error) return found;
  std::vector<std::filesystem::path> folders;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    // A link is not a runtime of ours, whatever it points at.
    if (it->is_symlink(error) || !it->is_directory(error)) continue;
    if (it->path().filename().string().starts_with("java-")) folders.push_back(it->path());
  }
  // Sorting the folder paths makes the probe order, and so later tie-breaking, the same on every
  // listing.
  std::ranges::sort(folders);
  for (const auto& folder : folders) {
    // A folder whose executable fails to probe is dropped without error.
    if (auto java = probe_java_version(runtime_executable(folder, search).string(), search.probe_timeout)) {
      found.push_back(std::move(*java));
    }
  }
  return found;
}

}  // namespace

Result<std::string> choose_installed_java(std::span<const JavaInstallation> found,
                                          std::optional<std::uint32_t> required) {
  const std::uint32_t major = required.value_or(21);
  if (found.empty()) {
    return fail(AppError::java_not_found(
        "Java не найдена. Установите Java 21 LTS или дождитесь автоматической подготовки среды запуска."));
  }
  const JavaInstallation* winner = first_with_major(found, major);
  // Only for 21 is a nearby major accepted above it: the range 21 to 22 leaves 22 as the one
  // fallback.
  if (winner == nullptr && major == 21) winner = nearest_in_range(found, 21, 21, 22);
  // Up to 8, the nearest major from 8 to 17 wins: with 11 and 17 found, a need of 8 picks 11.
  if (winner == nullptr && major <= 8) winner = nearest_in_range(found, major, 8, 17);
  if (winner == nullptr) {
    // The set lists each found major once, in ascending order, in the message.
    std::set<std::uint32_t> majors;
    for (const auto& java : found) majors.insert(java.major);
    return fail(AppError::java_not_found(fmt::format(
        "Для этой версии Minecraft нужна Java {}. Найдены несовместимые версии: {}.", major, fmt::join(majors, ", "))));
  }
  return winner->path;
}

Result<std::string> select_installed_java(std::optional<std::uint32_t> required, const JavaSearch& search) {
  const auto found = discover_java_installations(search);
  return choose_installed_java(found, required);
}

std::optional<std::string> best_java_for(std::span<const JavaInstallation> candidates, std::uint32_t minimum,
                                         std::uint32_t preferred) {
  const JavaInstallation* best = nullptr;
  std::tuple<int, std::uint32_t> best_rank;
  for (const auto& java : candidates) {
    if (java.major < minimum) continue;
    // The rank is (group, distance), compared as a tuple: with preferred 17, minimum 8 and majors
    // 21, 11 and 16 found, 16 wins as group 1 at distance 1, and 21 wins only if no major from 8
    // to 17 is there.
    const int group = java.major == preferred ? 0 : (java.major < preferred ? 1 : 2);
    const std::uint32_t distance = java.major > preferred ? java.major - preferred : preferred - java.major;
    const std::tuple rank{group, distance};
    if (best == nullptr || rank < best_rank) best = &java, best_rank = rank;
  }
  if (best == nullptr) return std::nullopt;
  return best->path;
}

std::optional<std::string> list_java_installations(const std::filesystem::path& game_dir, std::uint32_t minimum,
                                                   std::uint32_t preferred, const JavaSearch& search) {
  auto candidates = portable_runtimes(game_dir, search);
  std::ranges::move(discover_java_installations(search), std::back_inserter(candidates));
  return best_java_for(candidates, minimum, preferred);
}

std::string javaw_path(const std::string& java_path) {
  // Both separators count, so Windows and POSIX style paths are handled alike; a bare name without
  // a folder is returned unchanged.
  const auto slash = java_path.find_last_of("/\\");
  const std::string_view name = std::string_view(java_path).substr(slash == std::string::npos ? 0 : slash + 1);
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  if (slash == std::string::npos || lower != "java.exe") return java_path;
  std::string sibling = java_path.substr(0, slash + 1) + "javaw.exe";
  struct stat info{};
  // stat follows links, so a link to a regular file also qualifies; anything else keeps the
  // original path.
  if (::stat(sibling.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return java_path;
  return sibling;
}

}  // namespace qv
