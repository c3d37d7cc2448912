#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "mods/held_dir.h"

namespace qv {

// One row of the page's installed list.
struct ContentItem {
  // The name on disk, or "{id}.modpack" for an installed modpack.
  std::string filename;
  std::string name;
  bool enabled = true;
  std::uint64_t size = 0;
  // Seconds since 1970-01-01 UTC.
  std::uint64_t modified = 0;
  // "neoforge", "fabric" or "forge" as guessed, or an installed modpack's own.
  std::optional<std::string> loader;
};

// The row as the page reads it; "loader" is left out when there is none.
Json content_item_json(const ContentItem& item);

// The installed content of one type, sorted by name (Unicode lower case,
// byte order, stable). Mods, plugins, shader and resource packs are the jar or
// zip files of their folder, maps the worlds and world archives of "saves",
// modpacks the registry's records and the loose ".mrpack" files. Rows with
// one name in two states are merged into one (the enabled one wins); mods
// that an installed modpack owns are left out. Nothing on disk changes but the
// content folders made on the way.
std::expected<std::vector<ContentItem>, std::string> list_mods(std::string_view game_dir,
                                                               const std::optional<std::string>& subfolder,
                                                               const std::optional<std::string>& content_type);

// Bytes of the files below `folder`, links skipped, folders up to 12 levels
// below the one measured at depth 0 included; unreadable parts count 0.
std::uint64_t dir_total_size(const HeldDir& folder, int depth);

}  // namespace qv
