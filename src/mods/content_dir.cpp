#include "mods/content_dir.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fmt/format.h>
#include <memory>
#include <vector>

#include "core/unicode_text.h"
#include "fs/dir_ops.h"
#include "fs/game_dir.h"
#include "mods/server_id.h"

namespace qv {
namespace {

// Full Unicode lower-casing, so that a sign such as KELVIN (U+212A) reads as 'k'.
std::string unicode_lower(std::string_view text) {
  std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                    &g_free);
  return lowered ? std::string(lowered.get()) : std::string(text);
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

std::expected<std::filesystem::path, std::string> validated_game_dir(std::string_view text, bool create) {
  auto resolved = resolve_game_dir(text, create);
  if (!resolved) return std::unexpected(resolved.error().display());
  return resolved->path();
}

std::expected<std::filesystem::path, std::string> ensure_content_dir(const std::filesystem::path& base,
                                                                     std::span<const std::string> names) {
  // Walked on held descriptors, so a folder swapped for a link after its check
  // is never entered.
  auto dir = open_directory(base);
  if (!dir) return std::unexpected(fmt::format("Failed to inspect {}: {}", base.string(), dir.error().display()));
  std::filesystem::path current = base;
  for (const auto& name : names) {
    current /= name;
    auto not_plain = [&] {
      return std::unexpected(fmt::format("Refusing to use a non-regular content directory: {}", current.string()));
    };
    auto kind = entry_kind_at(dir->get(), name.c_str());
    if (!kind) return std::unexpected(fmt::format("Failed to inspect {}: {}", current.string(), kind.error().display()));
    if (*kind == EntryKind::Missing && ::mkdirat(dir->get(), name.c_str(), 0755) != 0) {
      const int error = errno;
      if (error != EEXIST)
        return std::unexpected(fmt::format("Failed to create {}: {}", current.string(), io_error(error).display()));
      // Another task may have made the same folder a moment ago.
    } else if (*kind != EntryKind::Missing && *kind != EntryKind::Directory) {
      return not_plain();
    }
    UniqueFd next(::openat(dir->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (walk_met_link_or_file(errno)) return not_plain();
      return std::unexpected(fmt::format("Failed to inspect {}: {}", current.string(), io_error(errno).display()));
    }
    *dir = std::move(next);
  }
  return current;
}

std::expected<std::filesystem::path, std::string> resolve_content_dir(std::string_view game_dir,
                                                                      const std::optional<std::string>& subfolder,
                                                                      const std::optional<std::string>& content_type) {
  auto base = validated_game_dir(game_dir, true);
  if (!base) return std::unexpected(base.error());
  std::vector<std::string> names;
  switch (normalize_content_type(content_type)) {
    case ContentType::Maps: names = {"saves"}; break;
    case ContentType::Shaders: names = {"shaderpacks"}; break;
    case ContentType::ResourcePacks: names = {"resourcepacks"}; break;
    case ContentType::Modpacks: names = {"modpacks"}; break;
    case ContentType::Plugins: {
      if (!subfolder) return std::unexpected(std::string("Choose a server before managing plugins"));
      if (auto id = parse_server_id(*subfolder); !id) return std::unexpected(id.error());
      names = {"servers", *subfolder, "plugins"};
      break;
    }
    case ContentType::Mods: {
      std::string_view version = subfolder ? trim_unicode_white_space(*subfolder) : std::string_view{};
      if (version.empty()) {
        names = {"mods"};
      } else if (version == "." || version.find("..") != std::string_view::npos ||
                 version.find_first_of("/\\:") != std::string_view::npos || has_control_character(version)) {
        // "." and control characters would not name a folder of its own either.
        return std::unexpected(std::string("Invalid subfolder name"));
      } else {
        names = {"version_mods", std::string(version)};
      }
      break;
    }
  }
  return ensure_content_dir(*base, names);
}

}  // namespace qv
