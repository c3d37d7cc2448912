/*
 * Finds or creates folders below the game directory and looks for the skin-loader jar in its
 * "mods" folder, working through descriptors opened without following links. ensure_game_subdir
 * checks the game directory itself and then hands the relative path to the game directory's own
 * walk. Only when that walk fails does walk_failure walk again, read-only, to name the part where
 * it stopped. ensure_game_subdir_unless_linked runs has_link_on_the_way first and answers nothing
 * when it meets a link. has_custom_skin_loader lists "mods" once and stops at the first matching
 * regular file, at a link, or past the entry limit.
 */
#include "storage/skin_setup/game_subdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/unicode_text.h"
#include "core/utf8.h"
#include "fs/dir_ops.h"
#include "fs/safe_path.h"

namespace qv {
namespace {

// Only entries other than "." and ".." count, so the 10,001st real entry is the one that fails.
constexpr std::size_t kMostModsEntries = 10'000;

std::unexpected<std::string> not_plain_directory(const std::filesystem::path& path) {
  return std::unexpected(fmt::format("{} is not a regular directory", path.string()));
}

std::unexpected<std::string> not_inspected(const std::filesystem::path& path, std::string_view error) {
  return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), error));
}

UniqueFd open_plain_directory(int parent, const char* name) {
  // O_NOFOLLOW makes the open fail on a link and O_DIRECTORY on anything but a directory; callers
  // test the result and read errno themselves.
  return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Why the walk to `below` failed, in the words of the part where it stopped:
// read again without creating anything.
std::unexpected<std::string> walk_failure(const GameDir& game, const RelativePath& below, std::string_view error) {
  // The path grows one part at a time, so each message names the deepest part reached.
  auto root = game.open_root();
  if (!root) return not_inspected(game.path(), root.error().text);
  UniqueFd current = std::move(*root);
  std::filesystem::path path = game.path();
  for (const auto& part : below.parts()) {
    path /= part.text();
    auto kind = entry_kind_at(current.get(), part.c_str());
    if (!kind) return not_inspected(path, kind.error().text);
    // A missing part is where the creating walk stopped, so the walk's own error is reported as a
    // failure to create that part.
    if (*kind == EntryKind::Missing)
      return std::unexpected(fmt::format("Failed to create {}: {}", path.string(), error));
    if (*kind != EntryKind::Directory) return not_plain_directory(path);
    current = open_plain_directory(current.get(), part.c_str());
    if (!current) return not_inspected(path, os_error_text(errno));
  }
  // Every part exists as a directory, so the walk's error is reported against the full path; for
  // "a/b" with "a" a file, the message is instead "…/a is not a regular directory".
  return not_inspected(path, error);
}

// Whether the walk to `below` meets a link, looked at without creating or following
// anything; a missing part, a file or an unreadable part ends the look, and
// ensure_game_subdir then words what it finds there.
bool has_link_on_the_way(const GameDir& game, const RelativePath& below) {
  auto root = game.open_root();
  if (!root) return false;
  UniqueFd current = std::move(*root);
  for (const auto& part : below.parts()) {
    auto kind = entry_kind_at(current.get(), part.c_str());
    // True only when the part is a symlink; a missing part, a file or a failed query gives false
    // and is left for ensure_game_subdir to report.
    if (!kind || *kind != EntryKind::Directory) return kind && *kind == EntryKind::Symlink;
    current = open_plain_directory(current.get(), part.c_str());
    if (!current) return false;
  }
  return false;
}

bool names_custom_skin_loader(std::string_view file_name) {
  // Lossy conversion keeps invalid bytes from stopping the match, and lower-casing lets
  // "CustomSkinLoader-Fabric.jar" become "customskinloader-fabric.jar", which matches.
  const std::string name = ascii_lower(utf8_lossy(file_name));
  return name.ends_with(".jar") &&
         (name.find("customskinloader") != std::string::npos || name.find("custom-skin-loader") != std::string::npos);
}

// The kind the listing reports, asked of the entry itself only when the file
// system does not say.
Result<EntryKind> listed_kind(int dir_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return EntryKind::Regular;
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK: return EntryKind::Symlink;
    // Some file systems leave the type unset, so the entry is queried by name relative to the
    // "mods" descriptor.
    case DT_UNKNOWN: return entry_kind_at(dir_fd, entry.d_name);
    // Fifos, sockets and devices become Other: they neither match nor fail the listing.
    default: return EntryKind::Other;
  }
}

std::unexpected<std::string> not_read(const std::filesystem::path& path, int code) {
  return std::unexpected(fmt::format("Failed to read {}: {}", path.string(), os_error_text(code)));
}

struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

}  // namespace

std::expected<HeldFolder, std::string> ensure_game_subdir(const GameDir& game, std::string_view relative) {
  auto kind = entry_kind(game.path());
  if (!kind) return not_inspected(game.path(), kind.error().text);
  if (*kind != EntryKind::Directory) return not_plain_directory(game.path());
  // The empty path stands for the game directory itself and is not parsed.
  if (relative.empty()) {
    auto root = game.open_root();
    if (!root) return not_inspected(game.path(), root.error().text);
    return HeldFolder{game.path(), std::move(*root)};
  }
  auto below = RelativePath::parse(relative);
  if (!below) return std::unexpected(std::string("Unsafe relative directory path"));
  auto folder = game.open_dir(*below, true);
  // The walk's error text is reworded by walk_failure so that it names the part that failed.
  if (!folder) return walk_failure(game, *below, folder.error().text);
  return HeldFolder{game.path() / below->text(), std::move(*folder)};
}

std::expected<std::optional<HeldFolder>, std::string> ensure_game_subdir_unless_linked(const GameDir& game,
                                                                                        std::string_view relative) {
  // A path that does not parse skips the link check, and ensure_game_subdir then reports it as
  // unsafe.
  if (auto below = RelativePath::parse(relative); below && has_link_on_the_way(game, *below)) return std::nullopt;
  return ensure_game_subdir(game, relative);
}

std::expected<bool, std::string> has_custom_skin_loader(const GameDir& game) {
  const std::filesystem::path mods_path = game.path() / "mods";
  auto root = game.open_root();
  if (!root) return not_inspected(game.path(), root.error().text);
  // "mods" is queried relative to the open root, not through a path built from the game directory.
  auto kind = entry_kind_at(root->get(), "mods");
  if (!kind) return not_inspected(mods_path, kind.error().text);
  if (*kind == EntryKind::Missing) return false;
  if (*kind != EntryKind::Directory) return not_plain_directory(mods_path);

  UniqueFd mods = open_plain_directory(root->get(), "mods");
  // errno here comes from openat, for example when "mods" was replaced by a link after the kind
  // check.
  if (!mods) return not_read(mods_path, errno);
  std::unique_ptr<DIR, CloseListing> listing(::fdopendir(mods.get()));
  if (!listing) return not_read(mods_path, errno);
  // fdopendir now owns the descriptor, so releasing it from UniqueFd prevents a double close;
  // mods_fd stays valid for listed_kind while the listing lives.
  const int mods_fd = mods.release();  // now owned by the listing

  std::size_t entries = 0;
  while (true) {
    // readdir returns null both at the end and on error, and only a cleared errno tells the two
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(os_error_text(errno));
      return false;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (++entries > kMostModsEntries) return std::unexpected(std::string("Mods directory contains too many entries"));
    auto kind_of_entry = listed_kind(mods_fd, *entry);
    if (!kind_of_entry) return std::unexpected(kind_of_entry.error().text);
    // Entries are checked in listing order, so a matching jar listed before a link still answers
    // true.
    if (*kind_of_entry == EntryKind::Symlink)
      return std::unexpected(
          fmt::format("Symbolic links are not allowed in the mods directory: {}", (mods_path / name).string()));
    if (*kind_of_entry == EntryKind::Regular && names_custom_skin_loader(name)) return true;
  }
}

}  // namespace qv
