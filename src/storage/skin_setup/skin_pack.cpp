/*
 * Builds and removes the launcher's skin resource pack in the game's resourcepacks folder; this is
 * the route used without the skin-loader mod. install_skin_resource_pack first checks what already
 * sits at the pack's place. It then creates the pack folders, writes the metadata, icon and
 * marker, writes the skin under every default texture name of the chosen model and deletes the
 * other model's copies. Last, it lists the pack in the options file. remove_owned_skin_pack
 * deletes the pack only when is_launcher_owned_pack recognises it, and it strips the pack from the
 * options file in every case that gets that far.
 */
#include "storage/skin_setup/skin_pack.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "core/json.h"
#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "storage/skin_setup/game_subdir.h"
#include "storage/skin_setup/options_txt.h"
#include "storage/skin_setup/pack_format.h"
#include "storage/skin_setup/setup_names.h"

namespace qv {
namespace {

constexpr std::string_view kWideFolder = "resourcepacks/QuorvaneSkin/assets/minecraft/textures/entity/player/wide";
constexpr std::string_view kSlimFolder = "resourcepacks/QuorvaneSkin/assets/minecraft/textures/entity/player/slim";
constexpr std::string_view kEntityFolder = "resourcepacks/QuorvaneSkin/assets/minecraft/textures/entity";
// The skin is written under each of these names in the chosen model's folder.
constexpr std::array<std::string_view, 9> kDefaultSkins = {"alex", "ari",   "efe",   "kai", "makena",
                                                           "noor", "steve", "sunny", "zuri"};
// The first format whose packs are listed with the "file/" prefix, and the
// last one that has no format range.
constexpr std::uint32_t kFirstFilePrefixedFormat = 4;
constexpr std::uint32_t kLastSingleFormat = 64;

// Example: format 3 gives the bare name; format 4 and above give the name with the "file/" prefix.
std::string pack_entry(const PackFormat& format) {
  return format.major >= kFirstFilePrefixedFormat ? "file/" + std::string(kPackName) : std::string(kPackName);
}

Json pack_metadata(const PackFormat& format) {
  Json pack{{"description", kPackDescription}, {"pack_format", format.major}};
  // Only formats above 64 also get min_format and max_format, both set to [major, minor].
  if (format.major > kLastSingleFormat) {
    pack["min_format"] = Json::array({format.major, format.minor});
    pack["max_format"] = Json::array({format.major, format.minor});
  }
  return Json{{"pack", std::move(pack)}};
}

std::unexpected<std::string> not_plain_directory(const std::filesystem::path& path) {
  return std::unexpected(fmt::format("{} is not a regular directory", path.string()));
}

// Matches the exact description, or that description followed by a space, an em dash, a space and
// any suffix.
bool is_launcher_description(const std::string& description) {
  return description == kPackDescription || description.starts_with(std::string(kPackDescription) + " \u2014 ");
}

// What stands at the pack's place in "resourcepacks": nothing, a link (never
// the launcher's: it makes a plain folder), or the launcher's own pack; else a
// refusal to `action` it.
enum class PackPlace { Missing, Link, Owned };

// `action` only fills in the refusal message.
std::expected<PackPlace, std::string> inspect_pack_place(const HeldFolder& packs, std::string_view action) {
  const std::string name(kPackName);
  const auto path = packs.file(kPackName);
  auto kind = entry_kind_at(packs.fd.get(), name.c_str());
  if (!kind) return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), kind.error().text));
  if (*kind == EntryKind::Missing) return PackPlace::Missing;
  if (*kind == EntryKind::Symlink) return PackPlace::Link;
  if (*kind != EntryKind::Directory) return not_plain_directory(path);
  // With O_NOFOLLOW, the open fails if the name has become a link since the kind check.
  const int fd = ::openat(packs.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved before any formatting can change it.
    const int code = errno;
    return std::unexpected(fmt::format("Failed to inspect {}: {}", path.string(), os_error_text(code)));
  }
  // The descriptor is owned by the HeldFolder built here and is closed along with it.
  auto owned = is_launcher_owned_pack(HeldFolder{path, UniqueFd(fd)});
  if (!owned) return std::unexpected(owned.error());
  if (!*owned) return std::unexpected(fmt::format("Refusing to {} unowned resource pack {}", action, path.string()));
  return PackPlace::Owned;
}

std::expected<void, std::string> write_textures(const HeldFolder& folder, std::string_view skin) {
  for (std::string_view name : kDefaultSkins)
    if (auto written = write_file_atomically(folder, std::string(name) + ".png", skin); !written) return written;
  return {};
}

std::expected<void, std::string> remove_textures(const HeldFolder& folder) {
  for (std::string_view name : kDefaultSkins)
    if (auto removed = remove_regular_file(folder, std::string(name) + ".png"); !removed) return removed;
  return {};
}

}  // namespace

// A marker holding exactly the marker text is enough. Otherwise the pack.mcmeta description
// decides: a missing file or a missing string description means not owned, while an unparsable
// file is an error rather than false.
std::expected<bool, std::string> is_launcher_owned_pack(const HeldFolder& pack) {
  auto marker = read_file_limited(pack, kPackMarkerName, kMaxMarkerBytes);
  if (!marker) return std::unexpected(marker.error());
  if (*marker && **marker == kPackMarkerText) return true;
  auto metadata = read_file_limited(pack, "pack.mcmeta", kMaxPackMetadataBytes);
  if (!metadata) return std::unexpected(metadata.error());
  if (!*metadata) return false;
  auto value = parse_json_strict(**metadata);
  if (!value)
    return std::unexpected(fmt::format("Invalid {}: {}", pack.file("pack.mcmeta").string(), value.error().display()));
  if (!value->is_object()) return false;
  auto section = value->find("pack");
  if (section == value->end() || !section->is_object()) return false;
  auto description = section->find("description");
  return description != section->end() && description->is_string() &&
         is_launcher_description(description->get_ref<const std::string&>());
}

std::expected<void, std::string> install_skin_resource_pack(const GameDir& game, std::string_view version_id,
                                                            std::string_view skin, SkinModel model) {
  auto packs = ensure_game_subdir(game, kPacksFolder);
  if (!packs) return std::unexpected(packs.error());
  auto place = inspect_pack_place(*packs, "overwrite");
  if (!place) return std::unexpected(place.error());
  // A link at the pack's place is refused for install; removal leaves a link as it is.
  if (*place == PackPlace::Link) return not_plain_directory(packs->file(kPackName));
  // EEXIST is tolerated in case the folder appeared after the inspection.
  if (*place == PackPlace::Missing && ::mkdirat(packs->fd.get(), std::string(kPackName).c_str(), 0755) != 0 &&
      errno != EEXIST) {
    const int code = errno;
    return std::unexpected(
        fmt::format("Failed to create {}: {}", packs->file(kPackName).string(), os_error_text(code)));
  }

  auto wide = ensure_game_subdir(game, kWideFolder);
  if (!wide) return std::unexpected(wide.error());
  auto slim = ensure_game_subdir(game, kSlimFolder);
  if (!slim) return std::unexpected(slim.error());
  auto entity = ensure_game_subdir(game, kEntityFolder);
  if (!entity) return std::unexpected(entity.error());

  // The same format decides both the metadata and the options entry's prefix at the end.
  const PackFormat format = resource_pack_format(game, version_id);
  auto metadata = to_sorted_pretty_json(pack_metadata(format));
  if (!metadata) return std::unexpected(metadata.error());
  auto pack = ensure_game_subdir(game, kPackFolder);
  if (!pack) return std::unexpected(pack.error());
  if (auto written = write_file_atomically(*pack, "pack.mcmeta", *metadata); !written) return written;
  if (auto written = write_file_atomically(*pack, "pack.png", skin); !written) return written;
  // The marker is written after the metadata and icon.
  if (auto written = write_file_atomically(*pack, kPackMarkerName, kPackMarkerText); !written) return written;

  const bool is_slim = model == SkinModel::Slim;
  if (auto written = write_textures(is_slim ? *slim : *wide, skin); !written) return written;
  if (auto written = write_file_atomically(*entity, is_slim ? "alex.png" : "steve.png", skin); !written) return written;
  if (auto removed = remove_textures(is_slim ? *wide : *slim); !removed) return removed;
  if (auto removed = remove_regular_file(*entity, is_slim ? "steve.png" : "alex.png"); !removed) return removed;

  auto root = ensure_game_subdir(game, "");
  if (!root) return std::unexpected(root.error());
  return update_options_resource_packs(*root, pack_entry(format));
}

std::expected<void, std::string> remove_owned_skin_pack(const GameDir& game) {
  // Linked folders and files are the player's, shared with other game
  // directories: nothing is read or written through them.
  auto packs = ensure_game_subdir_unless_linked(game, kPacksFolder);
  if (!packs) return std::unexpected(packs.error());
  // When the resourcepacks folder is linked, nothing in it is touched, but the options file is
  // still cleaned below.
  if (*packs) {
    auto place = inspect_pack_place(**packs, "remove");
    if (!place) return std::unexpected(place.error());
    // A missing or linked pack place is left alone; an unowned folder has already been refused by
    // inspect_pack_place.
    if (*place == PackPlace::Owned) {
      if (auto removed = remove_tree_at((*packs)->fd.get(), std::string(kPackName).c_str()); !removed)
        return std::unexpected(
            fmt::format("Failed to remove {}: {}", (*packs)->file(kPackName).string(), removed.error().text));
    }
  }
  auto root = ensure_game_subdir(game, "");
  if (!root) return std::unexpected(root.error());
  // Without an entry, the pack is taken out of both pack lists whether or not a folder was
  // deleted.
  return update_options_resource_packs(*root, std::nullopt);
}

}  // namespace qv
