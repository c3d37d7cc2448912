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

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

SafeName name_of(std::string_view known) { return *SafeName::parse(known); }

// The trimmed version folder below version_mods, or the refusal.
std::expected<SafeName, std::string> version_folder(std::string_view trimmed) {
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
  return "mods";
}

std::expected<GameDir, std::string> validated_game_dir(std::string_view text, bool create) {
  auto resolved = resolve_game_dir(text, create);
  if (!resolved) return std::unexpected(resolved.error().display());
  return std::move(*resolved);
}

std::expected<HeldDir, std::string> ensure_content_dir(const HeldDir& base, std::span<const SafeName> names) {
  auto current = duplicate_held(base);
  if (!current) return std::unexpected(fmt::format("Failed to inspect {}: {}", base.path.string(), current.error().text));
  for (const auto& name : names) {
    std::filesystem::path path = current->path / name.text();
    auto kind = entry_kind_at(current->fd.get(), name.c_str());
    if (!kind) return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), kind.error().text));
    if (*kind == EntryKind::Missing) {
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
    if (*kind != EntryKind::Directory)
      return std::unexpected(fmt::format("Refusing to use a non-regular content directory: {}", path.string()));
    int fd = ::openat(current->fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR)
        return std::unexpected(fmt::format("Refusing to use a non-regular content directory: {}", path.string()));
      return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), os_error_text(errno)));
    }
    *current = HeldDir{std::move(path), UniqueFd(fd)};
  }
  return std::move(*current);
}

std::expected<HeldDir, std::string> resolve_content_dir(std::string_view game_dir,
                                                        const std::optional<std::string>& subfolder,
                                                        const std::optional<std::string>& content_type) {
  auto game = validated_game_dir(game_dir, true);
  if (!game) return std::unexpected(game.error());
  return resolve_content_dir(*game, subfolder, content_type);
}

std::expected<HeldDir, std::string> resolve_content_dir(const GameDir& game,
                                                        const std::optional<std::string>& subfolder,
                                                        const std::optional<std::string>& content_type) {
  std::vector<SafeName> names;
  switch (normalize_content_type(content_type)) {
    case ContentType::Maps: names = {name_of("saves")}; break;
    case ContentType::Shaders: names = {name_of("shaderpacks")}; break;
    case ContentType::ResourcePacks: names = {name_of("resourcepacks")}; break;
    case ContentType::Modpacks: names = {name_of("modpacks")}; break;
    case ContentType::Plugins: {
      if (!subfolder) return refuse("Choose a server before managing plugins");
      if (auto id = parse_server_id(*subfolder); !id) return std::unexpected(id.error());
      names = {name_of("servers"), name_of(*subfolder), name_of("plugins")};
      break;
    }
    case ContentType::Mods: {
      std::string_view version = subfolder ? trim_unicode_white_space(*subfolder) : std::string_view{};
      if (version.empty()) {
        names = {name_of("mods")};
        break;
      }
      auto folder = version_folder(version);
      if (!folder) return std::unexpected(folder.error());
      names = {name_of("version_mods"), *folder};
      break;
    }
  }
  auto root = hold_game_root(game);
  if (!root) return std::unexpected(fmt::format("Failed to inspect {}: {}", game.path().string(), root.error().text));
  return ensure_content_dir(*root, names);
}

}  // namespace qv
