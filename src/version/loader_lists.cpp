/*
 * Turns the Forge promotions document and the NeoForge maven version list into version lists for
 * one game version. It works on already parsed JSON and returns an empty list for documents of
 * another shape.
 */
#include "version/loader_lists.h"

#include <algorithm>
#include <map>

#include "core/unicode_text.h"
#include "core/utf8.h"

namespace qv {

std::vector<std::string> parse_forge_promotions(const Json& document, std::string_view minecraft_version) {
  std::vector<std::string> versions;
  if (!document.is_object()) return versions;
  const auto promos = document.find("promos");
  if (promos == document.end() || !promos->is_object()) return versions;

  // The trailing dash keeps "1.20" from matching "1.20.1-latest" keys.
  const std::string stem = std::string(minecraft_version) + "-";
  auto text_of = [&](const std::string& key) -> const std::string* {
    const auto member = promos->find(key);
    return member != promos->end() && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
  };
  auto append_new = [&](const std::string& value) {
    // The first occurrence is kept, so a value shared by several keys appears at its earliest
    // key's position.
    if (std::ranges::find(versions, value) == versions.end()) versions.push_back(value);
  };
  if (const auto* latest = text_of(stem + "latest")) append_new(*latest);
  if (const auto* recommended = text_of(stem + "recommended")) append_new(*recommended);
  // Latest and recommended, when either exists, replace the full scan; equal values appear once.
  if (!versions.empty()) return versions;

  // std::map orders keys by their bytes.
  std::map<std::string, const Json*> by_key;
  for (const auto& [key, value] : promos->items()) by_key.emplace(key, &value);
  for (const auto& [key, value] : by_key) {
    if (key.starts_with(stem) && value->is_string()) append_new(value->get<std::string>());
  }
  return versions;
}

std::string neoforge_version_prefix(std::string_view minecraft_version) {
  // Surrounding Unicode white space is trimmed first, so " 1.20.1 " still hits the special case.
  const std::string_view version = trim_unicode_white_space(minecraft_version);
  if (version == "1.20.1") return "47.1.";
  if (version.starts_with("1.")) {
    const std::string_view rest = version.substr(2);
    // The trailing dot keeps prefix "21.1." from matching "21.10.0".
    if (rest.find('.') != std::string_view::npos) return std::string(rest) + ".";
    return std::string(rest) + ".0.";
  }
  return std::string(version) + ".";
}

std::vector<std::string> filter_versions_by_prefix(const Json& elements, std::string_view prefix) {
  std::vector<std::string> matching;
  for (const Json& element : elements) {
    // Non-string elements are skipped silently.
    if (element.is_string() && element.get_ref<const std::string&>().starts_with(prefix)) {
      matching.push_back(element.get<std::string>());
    }
  }
  return matching;
}

std::vector<std::string> neoforge_versions_for(const Json& document, std::string_view minecraft_version) {
  if (!document.is_object()) return {};
  const auto versions = document.find("versions");
  if (versions == document.end() || !versions->is_array()) return {};
  auto matching = filter_versions_by_prefix(*versions, neoforge_version_prefix(minecraft_version));
  std::ranges::reverse(matching);
  return matching;
}

}  // namespace qv
