#pragma once

#include <string>
#include <string_view>

#include "mods/content_dir.h"

namespace qv {

// The file in "mods" that names the version whose mod set "mods" holds.
inline constexpr std::string_view kModSetMarker = ".active_version";

// The suffix that switches a content item off.
inline constexpr std::string_view kDisabledSuffix = ".disabled";

// The name without every trailing ".disabled" ("x.jar.disabled.disabled"
// gives "x.jar").
std::string_view strip_disabled_suffixes(std::string_view name);

// The name without every trailing repetition of `ending` ("x.zip.zip" gives "x").
std::string_view strip_repeated_suffix(std::string_view name, std::string_view ending);

// The ending of an enabled item's file: ".jar" for mods and plugins, ".mrpack"
// for loose modpacks, ".zip" for the rest (world archives included).
std::string_view plain_item_ending(ContentType type);

// Whether `name` ends with `plain` followed by ".disabled".
bool has_disabled_form(std::string_view name, std::string_view plain);

// The text with every '\\' turned into '/'.
std::string normalize_separators(std::string_view text);

// The text with each of space, "(", ")", "[", "]" and "+" turned into "_".
std::string sanitize_world_name(std::string_view text);

}  // namespace qv
