#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "mods/held_dir.h"

namespace qv {

// The six kinds of game content; each lives in its own folder.
enum class ContentType { Mods, Shaders, ResourcePacks, Maps, Plugins, Modpacks };

// The page's type text (trimmed, lower-cased) as a type; any unknown text,
// and none, mean mods.
ContentType normalize_content_type(const std::optional<std::string>& text);

// "mods", "shaders", "resourcepacks", "maps", "plugins" or "modpacks".
std::string_view content_type_name(ContentType type);

// resolve_game_dir, its refusal as display text.
std::expected<GameDir, std::string> validated_game_dir(std::string_view text, bool create);

// The folder below `base` named by `names`, each step a plain folder (never a
// link), created when missing, and held.
std::expected<HeldDir, std::string> ensure_content_dir(const HeldDir& base, std::span<const SafeName> names);

// The folders from the game directory down to where content of `type` lives:
// mods (or version_mods/<subfolder>), shaderpacks, resourcepacks, saves,
// modpacks, or servers/<server id>/plugins; the refusal of a subfolder that
// names none.
std::expected<std::vector<SafeName>, std::string> content_dir_names(ContentType type,
                                                                  const std::optional<std::string>& subfolder);

// Every folder of content of `type` that stands as a plain folder below the
// game directory held as `root` (for mods and plugins, that of each version
// or server too), held. Nothing is created; a missing folder, or a link on
// the way, is skipped.
std::vector<HeldDir> existing_content_dirs(const HeldDir& root, ContentType type);

// The folder of one content type in a game directory (see content_dir_names),
// created on the way and held.
std::expected<HeldDir, std::string> resolve_content_dir(std::string_view game_dir,
                                                        const std::optional<std::string>& subfolder,
                                                        const std::optional<std::string>& content_type);

// The same below a game directory that is already checked.
std::expected<HeldDir, std::string> resolve_content_dir(const GameDir& game,
                                                        const std::optional<std::string>& subfolder,
                                                        const std::optional<std::string>& content_type);

}  // namespace qv
