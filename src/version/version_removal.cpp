/*
 * Deletes an installed version together with the loader folders built on it. The game directory
 * and the id are checked first. Then the versions folder is opened once, and every type check and
 * deletion goes through that descriptor by name. The id's own folder goes first and a failure
 * there is reported; related Forge, NeoForge and Fabric folders chosen by belongs_to_version go
 * after, with their failures ignored. The call fails only when nothing at all was removed.
 */
#include "version/version_removal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <vector>

#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "fs/unique_fd.h"
#include "version/profile_classify.h"
#include "core/utf8.h"
#include "version/validate.h"

namespace qv {
namespace {

std::expected<void, std::string> check_game_dir(std::string_view game_dir) {
  if (game_dir.empty()) return std::unexpected("Game directory cannot be empty");
  // A leading double separator of either kind marks a network path.
  if (game_dir.size() >= 2 && (game_dir.starts_with("\\\\") || game_dir.starts_with("//"))) {
    return std::unexpected("Network and UNC paths are not allowed");
  }
  if (!game_dir.starts_with('/')) return std::unexpected("Game directory path must be absolute");
  // Splits on both slash kinds, including the empty last piece, so ".." is caught anywhere:
  // "/a/../b" yields "", "a", "..", and fails.
  for (std::size_t start = 0; start <= game_dir.size();) {
    const std::size_t end = std::min(game_dir.find_first_of("/\\", start), game_dir.size());
    if (game_dir.substr(start, end - start) == "..") {
      return std::unexpected("Path traversal components (..) are not allowed in game directory");
    }
    start = end + 1;
  }
  return {};
}

bool is_directory_at(int dir_fd, const std::string& name) {
  struct stat info {};
  // Flags of 0 make fstatat follow links, so a link to a folder counts as a directory here.
  return ::fstatat(dir_fd, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// Names of the entries that are directories, links followed.
std::vector<std::string> directory_names(int dir_fd) {
  std::vector<std::string> names = directory_entry_names(dir_fd);
  std::erase_if(names, [dir_fd](const std::string& name) { return !is_directory_at(dir_fd, name); });
  return names;
}

// Forge folders match through forge_folder_matches, NeoForge names by mapping their version to a
// game version, and Fabric ones by prefix and suffix: "fabric-loader-0.15.7-1.20.1" matches id
// "1.20.1".
bool belongs_to_version(std::string_view name, std::string_view id) {
  if (forge_folder_matches(name, id)) return true;
  if (name.starts_with("neoforge-") || name.find("-neoforge") != std::string_view::npos) {
    return neoforge_to_minecraft_version(name) == id;
  }
  return name.starts_with("fabric-loader-") && name.ends_with(fmt::format("-{}", id));
}

}  // namespace

std::expected<void, std::string> remove_installed_version(const PathText& game_dir, std::string_view id) {
  if (auto checked = check_game_dir(game_dir.text()); !checked) return checked;
  auto version = validate_version_id(id);
  if (!version) return std::unexpected(std::move(version.error()));

  const std::string versions_path = fmt::format("{}/versions", game_dir.text());
  // Every later lookup is relative to this one descriptor; any failure to open it is reported as
  // the folder not existing.
  UniqueFd versions(::open(versions_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!versions) return std::unexpected("Versions directory does not exist");

  bool removed = false;
  const std::string& own_name = version->text();
  // The validated id names the version's own folder directly.
  if (is_directory_at(versions.get(), own_name)) {
    if (auto deleted = remove_tree_at(versions.get(), own_name.c_str()); !deleted) {
      return std::unexpected(fmt::format("Failed to delete version directory '{}': {}", id, deleted.error().text));
    }
    removed = true;
  }
  for (const std::string& name : directory_names(versions.get())) {
    // The id's own folder was handled above; other names are turned into text, with invalid UTF-8
    // replaced, before matching.
    if (name == id || !belongs_to_version(utf8_lossy(name), id)) continue;
    // A related folder that cannot be deleted is not reported; the version itself is gone.
    (void)remove_tree_at(versions.get(), name.c_str());
    removed = true;
  }
  // Fails only when neither the own folder nor any related folder existed.
  if (!removed) return std::unexpected(fmt::format("Version '{}' was not found on disk", id));
  return {};
}

}  // namespace qv
