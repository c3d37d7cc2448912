#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "fs/safe_path.h"
#include "fs/unique_fd.h"

namespace qv {

// A game directory that passed the one check below. Only resolve_game_dir
// makes one, so holding a GameDir means the text was checked.
class GameDir {
 public:
  // Canonical and absolute.
  const std::filesystem::path& path() const { return path_; }
  // The full path of something below, as error texts show it.
  std::filesystem::path path_of(const RelativePath& below) const {
    return below.empty() ? path_ : path_ / below.text();
  }

  // The game directory's own descriptor; the folder is not followed if it has
  // become a link since it was checked.
  Result<UniqueFd> open_root() const;

  // The one walk to any folder below the game directory: from the directory's
  // own descriptor, one part at a time with O_NOFOLLOW, creating missing
  // folders when `create` is set. A link anywhere on the way is refused, not
  // only in the last part. Every write below the game directory starts here.
  Result<UniqueFd> open_dir(const RelativePath& below, bool create) const;

  // The same walk, failing with the system's error number (walk_met_link_or_file
  // tells a link or file on the way), for callers that word their own refusal.
  std::expected<UniqueFd, int> walk(const RelativePath& below, bool create) const;

 private:
  friend Result<GameDir> resolve_game_dir(std::string_view text, bool create);
  explicit GameDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The refusal of a game directory text that cannot name a folder as written.
inline constexpr std::string_view invalid_game_dir_text = "Путь к папке игры указан неверно";

// The one check of a game directory given by the page: an absolute, canonical,
// non-root local folder that is not itself a link, created first when asked.
// Refusals are Storage errors with texts the player can act on.
Result<GameDir> resolve_game_dir(std::string_view text, bool create);

// Checks (or creates, one at a time) plain child folders below an already
// resolved path and returns the deepest; links are refused on the way.
Result<std::filesystem::path> ensure_child_dirs(const std::filesystem::path& base,
                                                std::span<const std::string_view> names, bool create);

// The same walk from the open folder `base_fd` (named `base` in error texts),
// answering the deepest folder's descriptor.
Result<UniqueFd> ensure_child_dirs_at(int base_fd, const std::filesystem::path& base,
                                      std::span<const std::string_view> names, bool create);

// The folder the page proposes when the player has chosen none: ~/.minecraft,
// or ~/.ferrowick when only that one exists. Not validated.
std::string default_game_dir();

}  // namespace qv
