/*
 * Helpers for the mod's files, shared by the set-up and the removal. They check names for the
 * launcher's ownership manifest, load that manifest, and build or detect the LocalSkin entry of
 * the mod's load list.
 */
#include "storage/skin_setup/skin_loader_files.h"

#include <fmt/format.h>

#include <algorithm>

#include "storage/skin_setup/setup_names.h"

namespace qv {
namespace {

constexpr std::size_t kMaxOwnershipEntryBytes = 128;
constexpr std::size_t kMostOwnershipEntries = 8;

// Only ASCII letters, digits, "_" and "-" pass, so a stem can hold no dot, slash or backslash.
bool is_entry_stem(std::string_view stem) {
  return std::ranges::all_of(stem, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::unexpected<std::string> invalid_manifest(std::string_view detail) {
  return std::unexpected(fmt::format("Invalid CustomSkinLoader ownership manifest: {}", detail));
}

}  // namespace

std::expected<void, std::string> validate_skin_ownership_entry(std::string_view name) {
  std::string_view stem;
  // Only the final suffix is stripped, so "a.b.png" has the stem "a.b", which fails because of its
  // dot.
  if (name.ends_with(".png"))
    stem = name.substr(0, name.size() - 4);
  else if (name.ends_with(".json"))
    stem = name.substr(0, name.size() - 5);
  else
    return std::unexpected(std::string("Invalid CustomSkinLoader ownership entry"));
  // The length limit counts the whole name, including its suffix.
  if (name.size() > kMaxOwnershipEntryBytes || !is_entry_stem(stem))
    return std::unexpected(std::string("Invalid CustomSkinLoader ownership entry"));
  return {};
}

std::expected<std::optional<std::vector<std::string>>, std::string> load_skin_ownership_manifest(
    const HeldFolder& local_skins) {
  auto bytes = read_file_limited(local_skins, kOwnershipListName, kMaxOwnershipListBytes);
  if (!bytes) return std::unexpected(bytes.error());
  // A missing manifest is nullopt, which is kept distinct from an empty list.
  if (!*bytes) return std::nullopt;
  auto value = parse_json_strict(**bytes);
  if (!value) return invalid_manifest(value.error().display());
  if (!value->is_array())
    return invalid_manifest(fmt::format("invalid type: {}, expected a sequence", describe_json_value(*value)));
  std::vector<std::string> names;
  for (const Json& element : *value) {
    if (!element.is_string())
      return invalid_manifest(fmt::format("invalid type: {}, expected a string", describe_json_value(element)));
    names.push_back(element.get<std::string>());
  }
  // The count is checked after the full parse, so nine valid strings still fail here.
  if (names.size() > kMostOwnershipEntries)
    return std::unexpected(std::string("CustomSkinLoader ownership manifest has too many entries"));
  // Each name is compared only with the ones before it, which is enough to catch any duplicate
  // among at most 8 entries.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto valid = validate_skin_ownership_entry(names[i]); !valid) return std::unexpected(valid.error());
    if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) !=
        names.begin() + static_cast<std::ptrdiff_t>(i))
      return std::unexpected(std::string("CustomSkinLoader ownership manifest has duplicate entries"));
  }
  return names;
}

// Elements that are not objects, and objects without a string "type", are skipped; an empty list
// gives false.
bool has_local_skin_entry(const Json& loadlist) {
  return std::ranges::any_of(loadlist, [](const Json& element) {
    if (!element.is_object()) return false;
    auto type = element.find("type");
    return type != element.end() && type->is_string() && type->get_ref<const std::string&>() == "LocalSkin";
  });
}

Json local_skin_entry() {
  return Json{{"directory", "LocalSkin"}, {"enable", true}, {"name", "LocalSkin"}, {"type", "LocalSkin"}};
}

}  // namespace qv
