/*
 * Turns a content type and an optional subfolder text into the chain of folder names where that
 * content lives below a game directory. It then walks the chain from the held game root, creating
 * missing folders and refusing anything that is not a plain folder, and returns the last folder
 * held open. resolve_content_dir runs the steps in order: checking the game directory, normalizing
 * the type, deriving the names, holding the root, then ensure_content_dir. existing_content_dirs
 * is the read-only counterpart: it lists version or server folders, keeps those whose text derives
 * the same names, and creates nothing.
 */
#include "mods/content_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fmt/format.h>
#include <vector>

#include "core/unicode_text.h"
#include "fs/dir_ops.h"
#include "mods/server_id.h"
#include "mods/unicode_case.h"

namespace qv {
namespace {

// Gives a message as the error side of each std::expected result here whose error type is
// std::string.
std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The parse result is dereferenced unchecked, so the text must be one SafeName accepts. Callers
// pass only fixed folder names, or a server id that parse_server_id has accepted.
SafeName name_of(std::string_view known) { return *SafeName::parse(known); }

// The folders that hold one content folder per version or per server.
constexpr std::string_view kVersionSets = "version_mods";
constexpr std::string_view kServers = "servers";

// The folder at `names` below `root`, when each step stands there as a plain folder.
std::optional<HeldDir> existing_dir(const HeldDir& root, std::span<const SafeName> names) {
  // Builds the relative path for the walk and the full path for messages side by side; e.g. root
  // /g with {servers, s1} gives servers/s1 and /g/servers/s1.
  RelativePath below;
  std::filesystem::path path = root.path;
  for (const SafeName& name : names) {
    below = below / name;
    path /= name.text();
  }
  // The walk starts from the held descriptor rather than the path, and any failure, a missing
  // folder or another error, comes back as nothing.
  auto fd = walk_subdirectory(root.fd.get(), below, false);
  if (!fd) return std::nullopt;
  return HeldDir{std::move(path), std::move(*fd)};
}

// The trimmed version folder below version_mods, or the refusal.
std::expected<SafeName, std::string> version_folder(std::string_view trimmed) {
  // Any "..", not only a whole ".." part, is refused, so "1..2" fails as well; "/", "\" and ":"
  // are refused so the text stays a single folder name.
  if (trimmed.find("..") != std::string_view::npos || trimmed.find_first_of("/\\:") != std::string_view::npos)
    return refuse("Invalid subfolder name");
  // "." and control characters would not name a folder of its own either.
  auto name = SafeName::parse(trimmed);
  if (!name) return refuse("Invalid subfolder name");
  return *name;
}

}  // namespace

ContentType normalize_content_type(const std::optional<std::string>& text) {
  if (!text) return ContentType::Mods;
  // Trimming before lower-casing lets " Shaders " match "shaders"; singular, plural and other
  // names such as texturepack, saves or world each land on one type.
  std::string type = unicode_lower(trim_unicode_white_space(*text));
  if (type == "shader" || type == "shaders" || type == "shaderpack" || type == "shaderpacks")
    return ContentType::Shaders;
  if (type == "resourcepack" || type == "resourcepacks" || type == "texturepack" || type == "texturepacks" ||
      type == "textures")
    return ContentType::ResourcePacks;
  if (type == "map" || type == "maps" || type == "world" || type == "worlds" || type == "saves")
    return ContentType::Maps;
  if (type == "plugin" || type == "plugins") return ContentType::Plugins;
  if (type == "modpack" || type == "modpacks") return ContentType::Modpacks;
  return ContentType::Mods;
}

std::string_view content_type_name(ContentType type) {
  switch (type) {
    case ContentType::Mods: return "mods";
    case ContentType::Shaders: return "shaders";
    case ContentType::ResourcePacks: return "resourcepacks";
    case ContentType::Maps: return "maps";
    case ContentType::Plugins: return "plugins";
    case ContentType::Modpacks: return "modpacks";
  }
  // Reached only by a value outside the six enumerators, such as one made by a cast.
  return "mods";
}

std::expected<GameDir, std::string> validated_game_dir(std::string_view text, bool create) {
  auto resolved = resolve_game_dir(text, create);
  // Only the error changes form, into its display text; a resolved directory is passed on as it
  // is.
  if (!resolved) return std::unexpected(resolved.error().display());
  return std::move(*resolved);
}

std::expected<HeldDir, std::string> ensure_content_dir(const HeldDir& base, std::span<const SafeName> names) {
  // Works on a duplicate so the caller keeps its own descriptor; each step swaps the duplicate for
  // the next folder. With no names, the duplicate of base is what comes back.
  auto current = duplicate_held(base);
  if (!current) return std::unexpected(fmt::format("Failed to inspect {}: {}", base.path.string(), current.error().text));
  for (const auto& name : names) {
    std::filesystem::path path = current->path / name.text();
    auto kind = entry_kind_at(current->fd.get(), name.c_str());
    if (!kind) return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), kind.error().text));
    if (*kind == EntryKind::Missing) {
      // Created relative to the held folder, so a path swapped above it cannot redirect the
      // creation; the mode is still reduced by the process umask.
      if (::mkdirat(current->fd.get(), name.c_str(), 0755) == 0) {
        kind = EntryKind::Directory;
      } else if (errno == EEXIST) {
        // Another task made it a moment ago: judge what stands there now.
        kind = entry_kind_at(current->fd.get(), name.c_str());
        if (!kind) return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), kind.error().text));
      } else {
        return std::unexpected(fmt::format("Failed to create {}: {}", path.string(), os_error_text(errno)));
      }
    }
    // Anything else standing at the name, such as a regular file, is refused instead of being used
    // or replaced.
    if (*kind != EntryKind::Directory)
      return std::unexpected(fmt::format("Refusing to use a non-regular content directory: {}", path.string()));
    // O_NOFOLLOW and O_DIRECTORY make the open itself fail on a link or a non-folder that replaced
    // the checked entry in between, seen as ELOOP or ENOTDIR.
    int fd = ::openat(current->fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR)
        return std::unexpected(fmt::format("Refusing to use a non-regular content directory: {}", path.string()));
      return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), os_error_text(errno)));
    }
    *current = HeldDir{std::move(path), UniqueFd(fd)};
  }
  // E.g. names {version_mods, 1.20} below /g create /g/version_mods and then /g/version_mods/1.20
  // when they are missing, and return the latter held.
  return std::move(*current);
}

std::expected<HeldDir, std::string> resolve_content_dir(std::string_view game_dir,
                                                        const std::optional<std::string>& subfolder,
                                                        const std::optional<std::string>& content_type) {
  // Passes true as create to the game directory check, then continues with the checked directory.
  auto game = validated_game_dir(game_dir, true);
  if (!game) return std::unexpected(game.error());
  return resolve_content_dir(*game, subfolder, content_type);
}

std::expected<std::vector<SafeName>, std::string> content_dir_names(ContentType type,
                                                                  const std::optional<std::string>& subfolder) {
  // Only Mods and Plugins read the subfolder; every other type ignores it and maps to one fixed
  // folder.
  switch (type) {
    case ContentType::Maps: return std::vector{name_of("saves")};
    case ContentType::Shaders: return std::vector{name_of("shaderpacks")};
    case ContentType::ResourcePacks: return std::vector{name_of("resourcepacks")};
    case ContentType::Modpacks: return std::vector{name_of("modpacks")};
    case ContentType::Plugins: {
      if (!subfolder) return refuse("Choose a server before managing plugins");
      // The server id is checked, then used untrimmed as the folder name, unlike the version text
      // below.
      if (auto id = parse_server_id(*subfolder); !id) return std::unexpected(id.error());
      return std::vector{name_of(kServers), name_of(*subfolder), name_of("plugins")};
    }
    case ContentType::Mods: break;
  }
  // An absent, empty or all-white-space subfolder means the shared mods folder; e.g. " 1.20 "
  // gives version_mods/1.20.
  std::string_view version = subfolder ? trim_unicode_white_space(*subfolder) : std::string_view{};
  if (version.empty()) return std::vector{name_of("mods")};
  auto folder = version_folder(version);
  if (!folder) return std::unexpected(folder.error());
  return std::vector{name_of(kVersionSets), *folder};
}

std::expected<HeldDir, std::string> resolve_content_dir(const GameDir& game,
                                                        const std::optional<std::string>& subfolder,
                                                        const std::optional<std::string>& content_type) {
  // The names are derived before the disk is touched, so a refused subfolder or server id creates
  // nothing.
  auto names = content_dir_names(normalize_content_type(content_type), subfolder);
  if (!names) return std::unexpected(std::move(names.error()));
  auto root = hold_game_root(game);
  if (!root) return std::unexpected(fmt::format("Failed to inspect {}: {}", game.path().string(), root.error().text));
  return ensure_content_dir(*root, *names);
}

std::vector<HeldDir> existing_content_dirs(const HeldDir& root, ContentType type) {
  // Starts with the no-subfolder case. For Plugins, content_dir_names refuses that case and it is
  // skipped, so only server folders count.
  std::vector<std::optional<std::string>> subfolders{std::nullopt};
  if (type == ContentType::Mods || type == ContentType::Plugins) {
    const SafeName parent = name_of(type == ContentType::Mods ? kVersionSets : kServers);
    // Only this one parent level is listed; listed entries that are not folders drop out later,
    // when existing_dir fails on them.
    if (auto held = existing_dir(root, std::span(&parent, 1)))
      for (std::string& name : directory_entry_names(held->fd.get())) subfolders.emplace_back(std::move(name));
  }
  std::vector<HeldDir> found;
  for (const auto& subfolder : subfolders) {
    auto names = content_dir_names(type, subfolder);
    // Listed names that cannot be derived, such as a bad server id or one holding "..", are
    // skipped instead of being reported. An all-white-space name trims to the plain mods case of
    // size 1 and is dropped below, so mods is not found twice.
    if (!names) continue;
    // A folder there that no subfolder text names as it stands (" 1.20" is trimmed) holds no content.
    if (subfolder && (names->size() < 2 || (*names)[1].text() != *subfolder)) continue;
    // Only folders that open by the no-follow walk are kept; an entry that vanished after the
    // listing is simply left out.
    if (auto held = existing_dir(root, *names)) found.push_back(std::move(*held));
  }
  return found;
}

}  // namespace qv
