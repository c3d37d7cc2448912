/*
 * Totals disk usage per game version under the versions folder. list_version_folders supplies the
 * entries, and size_key_for_folder maps each loader folder to the game version it belongs to.
 * directory_size walks each folder with descriptor-relative calls, and its result is added into a
 * map keyed by that version. Every sum saturates instead of wrapping. The map can then be turned
 * into a JSON object.
 */
#include "version/version_sizes.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/temp_sibling.h"
#include "fs/unique_fd.h"
#include "version/profile_classify.h"
#include "version/version_folders.h"

namespace qv {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps instead of wrapping: max minus 5 plus 10 gives max.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Takes ownership of `dir_fd`. Each level holds one descriptor, and the depth
// cap bounds how many are open at once.
std::uint64_t size_of_open_directory(int dir_fd, unsigned depth) {
  // fdopendir takes over the descriptor, which closedir later closes; when it fails, the
  // descriptor is closed here so the ownership rule holds either way.
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return 0;
  }
  std::uint64_t total = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Also skips the hidden siblings left by unfinished writes.
    if (name == "." || name == ".." || is_temp_sibling_name(name)) continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW reports a link as a link, so it counts 0 and is not entered.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(info.st_mode)) continue;
    if (S_ISDIR(info.st_mode)) {
      // A folder below the depth cap is skipped whole, and its contents count 0.
      if (depth + 1 > kMaxSizeDepth) continue;
      // O_NOFOLLOW refuses a link here even if the entry changed after fstatat.
      const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) total = saturating_add(total, size_of_open_directory(child, depth + 1));
      continue;
    }
    // Every other kind of entry adds its st_size.
    total = saturating_add(total, static_cast<std::uint64_t>(info.st_size));
  }
  ::closedir(dir);
  return total;
}

}  // namespace

std::uint64_t directory_size(const std::filesystem::path& folder, unsigned depth) {
  if (depth > kMaxSizeDepth) return 0;
  // Only the measured folder itself is opened following links; everything below it is not.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return size_of_open_directory(fd, depth);
}

std::string size_key_for_folder(std::string_view name) {
  // "forge-1.20.1-47.2.0" gives "1.20.1".
  if (name.starts_with("forge-")) {
    const std::string_view rest = name.substr(6);
    return std::string(rest.substr(0, rest.find('-')));
  }
  // "1.20.1-forge-47.2.0" gives "1.20.1"; "-neoforge" names do not contain "-forge" and fall
  // through to the next check.
  if (const auto forge = name.find("-forge"); forge != std::string_view::npos) return std::string(name.substr(0, forge));
  if (name.starts_with("neoforge-") || name.find("-neoforge") != std::string_view::npos) {
    // A NeoForge name with no mappable version is credited under its own name.
    return neoforge_to_minecraft_version(name).value_or(std::string(name));
  }
  // Keeps the text after the last dash: "fabric-loader-0.15.7-1.20.1" gives "1.20.1".
  if (name.starts_with("fabric-loader-")) return std::string(name.substr(name.rfind('-') + 1));
  return std::string(name);
}

std::map<std::string, std::uint64_t> compute_installed_version_sizes(const PathText& game_dir) {
  std::map<std::string, std::uint64_t> sizes;
  for (const VersionFolder& folder : list_version_folders(fmt::format("{}/versions", game_dir.text()))) {
    // operator[] starts a new key at 0, so a version folder and its loader folders add into one
    // total.
    std::uint64_t& total = sizes[size_key_for_folder(folder.name)];
    total = saturating_add(total, directory_size(folder.path));
  }
  return sizes;
}

Json installed_version_sizes_to_json(const std::map<std::string, std::uint64_t>& sizes) {
  Json answer = Json::object();
  for (const auto& [key, bytes] : sizes) answer[key] = bytes;
  return answer;
}

}  // namespace qv
