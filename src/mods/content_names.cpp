/*
 * String helpers for content item names: stripping suffixes, choosing the ending for each type,
 * and rewriting separators and world names. Nothing here touches the disk.
 */
#include "mods/content_names.h"

#include <algorithm>

namespace qv {

std::string_view strip_disabled_suffixes(std::string_view name) { return strip_repeated_suffix(name, kDisabledSuffix); }

// The result views the caller's text, so that text must outlive it; an empty ending leaves the
// name unchanged instead of looping forever.
std::string_view strip_repeated_suffix(std::string_view name, std::string_view ending) {
  while (!ending.empty() && name.ends_with(ending)) name.remove_suffix(ending.size());
  return name;
}

std::string_view plain_item_ending(ContentType type) {
  switch (type) {
    case ContentType::Mods:
    case ContentType::Plugins: return ".jar";
    case ContentType::Modpacks: return ".mrpack";
    default: return ".zip";
  }
}

bool has_disabled_form(std::string_view name, std::string_view plain) {
  // E.g. with ".jar", "x.jar.disabled" gives true, while "x.jar" and "x.disabled" give false.
  return name.ends_with(kDisabledSuffix) && name.substr(0, name.size() - kDisabledSuffix.size()).ends_with(plain);
}

std::string normalize_separators(std::string_view text) {
  std::string normalized(text);
  std::ranges::replace(normalized, '\\', '/');
  return normalized;
}

std::string sanitize_world_name(std::string_view text) {
  std::string sanitized(text);
  for (char& c : sanitized)
    if (std::string_view(" ()[]+").find(c) != std::string_view::npos) c = '_';
  return sanitized;
}

}  // namespace qv
