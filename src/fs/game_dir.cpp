#include "fs/game_dir.h"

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
#include "fs/atomic_write.h"
#include "fs/dir_ops.h"

namespace qv {
namespace {

constexpr std::size_t kMaxPathBytes = 32767;
constexpr std::string_view kInvalidText = "Путь к папке игры указан неверно";
constexpr std::string_view kInvalidCharacters = "Путь к папке игры содержит недопустимые символы";
constexpr std::string_view kTrailingSpaceOrDot = "Имя папки не должно заканчиваться пробелом или точкой";
constexpr std::string_view kNotAbsolute =
    "Папка игры должна быть абсолютным путём, не корнем диска и не содержать '..'";

// Below U+0020, U+007F, and U+0080..U+009F (C2 80..C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The device names keep their meaning for a folder that may be shared with
// Windows (a dual-boot or synced drive), so they are refused here too.
bool is_reserved_device_name(std::string_view piece) {
  std::string stem(piece.substr(0, piece.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

Result<void> check_text(std::string_view text) {
  if (text.empty() || trim_unicode_white_space(text).size() != text.size() || text.size() > kMaxPathBytes ||
      !is_valid_utf8(text) || has_control_character(text) || (text.size() > 1 && text.starts_with("//")))
    return fail(AppError::storage(std::string(kInvalidText)));
  // On this system ':' and '\' have no place in a folder path we accept.
  if (text.find_first_of("<>\"|?*:\\") != std::string_view::npos)
    return fail(AppError::storage(std::string(kInvalidCharacters)));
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

bool has_parent(const std::filesystem::path& path) {
  return path.is_absolute() && path.lexically_normal().relative_path().has_filename();
}

bool child_name_is_valid(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
         !has_control_character(name);
}

// A usable environment value: set, not empty and valid UTF-8.
const char* text_env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && is_valid_utf8(value) ? value : nullptr;
}

std::string home_dir() {
  if (const char* home = text_env("HOME")) return home;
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
  auto root = open_root();
  if (!root) return fail(std::move(root.error()));
  return open_subdirectory(root->get(), below, create);
}

Result<GameDir> resolve_game_dir(std::string_view text, bool create) {
  if (auto checked = check_text(text); !checked) return fail(checked.error());
  std::filesystem::path path(text);
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
      return fail(AppError::storage(
          fmt::format("Не удалось создать папку игры «{}»: {}", text, os_error_text(error.value()))));
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return fail(AppError::storage(fmt::format("Failed to inspect game directory: {}", os_error_text(errno))));
  if (!S_ISDIR(info.st_mode)) return fail(AppError::storage("Game directory is not a regular directory"));
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr), &std::free);
  if (!canonical)
    return fail(AppError::storage(fmt::format("Failed to resolve game directory: {}", os_error_text(errno))));
  std::filesystem::path resolved(canonical.get());
  if (!has_parent(resolved)) return fail(AppError::storage("Resolved game directory is unsafe"));
  return GameDir(std::move(resolved));
}

Result<std::filesystem::path> ensure_child_dirs(const std::filesystem::path& base,
                                                std::span<const std::string_view> names, bool create) {
  for (std::string_view name : names)
    if (!child_name_is_valid(name)) return fail(AppError::storage("Child directory component is invalid"));
  std::filesystem::path current = base;
  for (std::string_view name : names) {
    current /= name;
    auto kind = entry_kind(current);
    if (kind && *kind == EntryKind::Missing && create) {
      if (::mkdir(current.c_str(), 0755) == 0) continue;
      // Another task may have made the same folder a moment ago: judge what stands there now.
      if (errno != EEXIST) return fail(io_error(errno));
      kind = entry_kind(current);
    }
    if (!kind || *kind == EntryKind::Missing) {
      std::string reason = kind ? os_error_text(ENOENT) : kind.error().text;
      return fail(AppError::storage(fmt::format("Failed to inspect directory {}: {}", current.string(), reason)));
    }
    if (*kind != EntryKind::Directory)
      return fail(AppError::storage(fmt::format("Directory is not a regular directory: {}", current.string())));
  }
  return current;
}

std::string default_game_dir() {
  std::filesystem::path home(home_dir());
  std::filesystem::path minecraft = home / ".minecraft";
  std::filesystem::path ferrowick = home / ".ferrowick";
  struct stat info {};
  if (::stat(minecraft.c_str(), &info) != 0 && ::stat(ferrowick.c_str(), &info) == 0) return ferrowick.string();
  return minecraft.string();
}

}  // namespace qv
