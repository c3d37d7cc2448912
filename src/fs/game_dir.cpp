/*
 * Checks and resolves the game directory text into a GameDir, walks by descriptor to folders below
 * it, and proposes a default folder. resolve_game_dir runs the text checks, creates the folder
 * when asked, refuses a link at the last part, canonicalises the path with realpath and keeps it
 * only when it has a parent. GameDir's walks reopen that stored path with O_NOFOLLOW and descend
 * through walk_subdirectory. ensure_child_dirs_at does its own walk, one part at a time, from a
 * duplicated descriptor and creates missing folders with mkdirat.
 */
#include "fs/game_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <system_error>

#include "core/unicode_text.h"
#include "core/utf8.h"
#include "fs/dir_ops.h"

namespace qv {
namespace {

constexpr std::size_t kMaxPathBytes = 32767;
constexpr std::string_view kInvalidCharacters = "Путь к папке игры содержит недопустимые символы";
constexpr std::string_view kTrailingSpaceOrDot = "Имя папки не должно заканчиваться пробелом или точкой";
constexpr std::string_view kNotAbsolute =
    "Папка игры должна быть абсолютным путём, не корнем диска и не содержать '..'";

// The device names keep their meaning for a folder that may be shared with
// Windows (a dual-boot or synced drive), so they are refused here too.
bool is_reserved_device_name(std::string_view piece) {
  // The stem is the text before the first dot, so "con.txt" and "Con" both match; only ASCII
  // letters are upper-cased.
  std::string stem(piece.substr(0, piece.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // Matches COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" pass.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

Result<void> check_text(std::string_view text) {
  // Empty text, leading or trailing Unicode white space, invalid UTF-8, a control character or a
  // leading "//" all get the generic refusal; "/" alone passes this test.
  if (text.empty() || trim_unicode_white_space(text).size() != text.size() || text.size() > kMaxPathBytes ||
      !is_valid_utf8(text) || contains_control_character(text) || (text.size() > 1 && text.starts_with("//")))
    return fail(AppError::storage(std::string(invalid_game_dir_text)));
  // On this system ':' and '\' have no place in a folder path we accept.
  if (text.find_first_of("<>\"|?*:\\") != std::string_view::npos)
    return fail(AppError::storage(std::string(kInvalidCharacters)));
  // Splits on '/' and judges each non-empty piece; because the loop runs while start <= size, the
  // piece after the last slash is checked too, and the empty pieces from doubled or trailing
  // slashes are skipped. For "/a/b." the piece "b." is refused for its trailing dot.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      if (piece.back() == ' ' || piece.back() == '.') return fail(AppError::storage(std::string(kTrailingSpaceOrDot)));
      if (is_reserved_device_name(piece))
        return fail(AppError::storage(fmt::format("Имя папки «{}» зарезервировано Windows", piece)));
    }
    start = end + 1;
  }
  // "." and ".." pieces were refused above by their trailing dot.
  if (!text.starts_with('/') || text.find_first_not_of('/') == std::string_view::npos)
    return fail(AppError::storage(std::string(kNotAbsolute)));
  return {};
}

// True for an absolute path that still has a last name after normalising: "/" gives false, "/home"
// gives true.
bool has_parent(const std::filesystem::path& path) {
  return path.is_absolute() && path.lexically_normal().relative_path().has_filename();
}

bool child_name_is_valid(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
         !contains_control_character(name);
}

// A usable environment value: set, not empty and valid UTF-8.
const char* text_env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && is_valid_utf8(value) ? value : nullptr;
}

// Takes $HOME first, then the password entry of the real user id, and "/root" when neither is
// usable UTF-8.
std::string home_dir() {
  if (const char* home = text_env("HOME")) return home;
  // An entry whose strings do not fit in these 4096 bytes makes getpwuid_r fail, which leads to
  // the fallback.
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      is_valid_utf8(found->pw_dir))
    return found->pw_dir;
  return "/root";
}

}  // namespace

Result<UniqueFd> GameDir::open_root() const { return open_directory(path_); }

Result<UniqueFd> GameDir::open_dir(const RelativePath& below, bool create) const {
  auto walked = walk(below, create);
  if (!walked) return fail(io_error(walked.error()));
  return std::move(*walked);
}

std::expected<UniqueFd, int> GameDir::walk(const RelativePath& below, bool create) const {
  // The stored path is reopened on every call, so a link put in its place after resolution makes
  // the walk fail with the system's error instead of being followed.
  UniqueFd root(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return std::unexpected(errno);
  if (below.empty()) return root;
  return walk_subdirectory(root.get(), below, create);
}

Result<GameDir> resolve_game_dir(std::string_view text, bool create) {
  if (auto checked = check_text(text); !checked) return fail(checked.error());
  // "/x/link/" would name the link's target: the last part is judged without them.
  std::string_view bare = text;
  while (bare.size() > 1 && bare.back() == '/') bare.remove_suffix(1);
  std::filesystem::path path(bare);
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
      return fail(AppError::storage(
          fmt::format("Не удалось создать папку игры «{}»: {}", text, os_error_text(error.value()))));
  }
  struct stat info {};
  // lstat sees a link at the last part as a link, and the directory test below refuses it; links
  // in earlier parts are resolved by realpath.
  if (::lstat(path.c_str(), &info) != 0)
    return fail(AppError::storage(fmt::format("Failed to inspect game directory: {}", os_error_text(errno))));
  if (!S_ISDIR(info.st_mode)) return fail(AppError::storage("Game directory is not a regular directory"));
  // realpath answers a malloc'd buffer, freed with std::free by the unique_ptr.
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr), &std::free);
  if (!canonical)
    return fail(AppError::storage(fmt::format("Failed to resolve game directory: {}", os_error_text(errno))));
  std::filesystem::path resolved(canonical.get());
  // Refuses a resolved path that is the root itself.
  if (!has_parent(resolved)) return fail(AppError::storage("Resolved game directory is unsafe"));
  return GameDir(std::move(resolved));
}

Result<std::filesystem::path> ensure_child_dirs(const std::filesystem::path& base,
                                                std::span<const std::string_view> names, bool create) {
  for (std::string_view name : names)
    if (!child_name_is_valid(name)) return fail(AppError::storage("Child directory component is invalid"));
  // With no names, base is answered as given without being opened.
  if (names.empty()) return base;
  auto base_fd = open_directory(base);
  if (!base_fd)
    return fail(AppError::storage(fmt::format("Failed to inspect directory {}: {}", base.string(), base_fd.error().text)));
  // The descriptor walk does the checking and creating; the answered path is then rebuilt by
  // joining base and the names as given, not resolved.
  auto deepest = ensure_child_dirs_at(base_fd->get(), base, names, create);
  if (!deepest) return fail(std::move(deepest.error()));
  std::filesystem::path current = base;
  for (std::string_view name : names) current /= name;
  return current;
}

Result<UniqueFd> ensure_child_dirs_at(int base_fd, const std::filesystem::path& base,
                                      std::span<const std::string_view> names, bool create) {
  for (std::string_view name : names)
    if (!child_name_is_valid(name)) return fail(AppError::storage("Child directory component is invalid"));
  // The walk runs on a duplicate so that the caller's base_fd stays open and the caller's own when
  // `current` is replaced.
  UniqueFd current(::fcntl(base_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return fail(io_error(errno));
  std::filesystem::path shown = base;
  for (std::string_view name_view : names) {
    const std::string name(name_view);
    shown /= name;
    auto inspect_failure = [&](const std::string& reason) {
      return fail(AppError::storage(fmt::format("Failed to inspect directory {}: {}", shown.string(), reason)));
    };
    auto not_regular = [&] {
      return fail(AppError::storage(fmt::format("Directory is not a regular directory: {}", shown.string())));
    };
    auto kind = entry_kind_at(current.get(), name.c_str());
    if (kind && *kind == EntryKind::Missing && create) {
      // Folders made here get mode 0755.
      if (::mkdirat(current.get(), name.c_str(), 0755) == 0) {
        kind = EntryKind::Directory;
      } else {
        // Another task may have made the same folder a moment ago: judge what stands there now.
        if (errno != EEXIST) return fail(io_error(errno));
        kind = entry_kind_at(current.get(), name.c_str());
      }
    }
    if (!kind) return inspect_failure(kind.error().text);
    if (*kind == EntryKind::Missing) return inspect_failure(os_error_text(ENOENT));
    // Only a missing entry is created; a file, link or other entry at a name is refused even when
    // create is set.
    if (*kind != EntryKind::Directory) return not_regular();
    // Opened without following a link, so a folder swapped for one since is refused too.
    UniqueFd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // ENOTDIR or ELOOP means the entry has become a file or link since it was judged, so it is
    // reported like any other non-folder.
    if (!next) return walk_met_link_or_file(errno) ? not_regular() : inspect_failure(os_error_text(errno));
    current = std::move(next);
  }
  return current;
}

std::string default_game_dir() {
  std::filesystem::path home(home_dir());
  std::filesystem::path minecraft = home / ".minecraft";
  std::filesystem::path ferrowick = home / ".ferrowick";
  struct stat info {};
  // ~/.ferrowick wins only when stat fails on ~/.minecraft for any reason and succeeds on
  // ~/.ferrowick; stat follows links and neither is checked to be a folder.
  if (::stat(minecraft.c_str(), &info) != 0 && ::stat(ferrowick.c_str(), &info) == 0) return ferrowick.string();
  return minecraft.string();
}

}  // namespace qv
