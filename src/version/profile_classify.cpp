/*
 * Sorts version profiles into loader kinds and matches loader folder and version names.
 * classify_version_profile checks markers in a fixed order: launchwrapper with the OptiFine
 * tweaker, then NeoForge and Forge version members, then substrings of the lowercased main class
 * and arguments. The first match wins. The other two functions map folder names and NeoForge
 * versions to game versions by pattern alone.
 */
#include "version/profile_classify.h"

#include <charconv>
#include <cstdint>
#include <fmt/format.h>
#include <vector>

#include "core/unicode_text.h"
#include "core/utf8.h"

namespace qv {
namespace {

// The returned pointer refers into `profile` and is null for a non-object, a missing key or a
// non-string value.
const std::string* text_member(const Json& profile, std::string_view key) {
  if (!profile.is_object()) return nullptr;
  const auto member = profile.find(key);
  return member != profile.end() && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

bool has_member(const Json& profile, std::string_view key) { return profile.is_object() && profile.contains(key); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool all_ascii_digits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<std::string_view> classify_version_profile(const Json& profile) {
  const std::string* main_class = text_member(profile, "mainClass");
  // The tweaker is searched for in the whole compact JSON, so it counts wherever it appears.
  if (main_class && *main_class == "net.minecraft.launchwrapper.Launch" &&
      contains(to_compact_json(profile), "optifine.OptiFineTweaker")) {
    return "optifine";
  }
  // NeoForge is tested first, so a profile with both version members is "neoforge".
  if (has_member(profile, "_neoforge_version")) return "neoforge";
  if (has_member(profile, "_forge_version")) return "forge";
  // Without a string main class nothing more is tried, even when the arguments name a loader.
  if (!main_class) return std::nullopt;

  const std::string m = ascii_lower(*main_class);
  const std::string a = has_member(profile, "arguments") ? ascii_lower(to_compact_json(profile["arguments"])) : "";
  // Order matters: fabric and knot win over neoforge, and neoforge wins over minecraftforge.
  if (contains(m, "fabric") || contains(m, "knot")) return "fabric";
  if (contains(m, "neoforge") || contains(m, "net.neoforged")) return "neoforge";
  if (contains(a, "neoforgeclient") || contains(a, "neoforge_client")) return "neoforge";
  if (contains(m, "minecraftforge")) return "forge";
  // The quoted forms match a whole argument only, not a longer word.
  if (contains(a, "forge_client") || contains(a, "\"forgeclient\"") || contains(a, "\"fmlclient\"")) return "forge";
  if (m.starts_with("net.minecraft.client.")) return "vanilla";
  return std::nullopt;
}

bool forge_folder_matches(std::string_view folder_name, std::string_view minecraft_version) {
  // Case is ignored on both sides. Version "1.20.1" matches "forge-1.20.1", "1.20.1-forge-47.2.0"
  // and "Forge-1.20.1_x", but not "forge-1.20.10".
  const std::string name = ascii_lower(folder_name);
  const std::string version = ascii_lower(minecraft_version);
  const std::string forge_first = "forge-" + version;
  const std::string version_first = version + "-forge";
  return name == forge_first || name == version_first || name.starts_with(forge_first + "-") ||
         name.starts_with(forge_first + "_") || name.starts_with(version_first + "-") ||
         name.starts_with(version_first + "_");
}

std::optional<std::string> neoforge_to_minecraft_version(std::string_view name) {
  std::string_view rest = name;
  // "neoforge-20.4.237" gives "1.20.4", "21.0.1" gives "1.21", "47.1.3" gives "1.20.1" and
  // "47.0.5" gives "1.20". Anything after the second dot or a dash is ignored.
  if (rest.starts_with("neoforge-")) rest.remove_prefix(9);
  const std::size_t first_dot = rest.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const std::string_view major = rest.substr(0, first_dot);
  std::string_view minor = rest.substr(first_dot + 1);
  minor = minor.substr(0, minor.find('.'));
  minor = minor.substr(0, minor.find('-'));
  if (!all_ascii_digits(major) || !all_ascii_digits(minor)) return std::nullopt;

  if (major == "47") return minor == "0" ? std::string("1.20") : fmt::format("1.20.{}", minor);
  std::uint32_t major_number = 0;
  const auto parsed = std::from_chars(major.data(), major.data() + major.size(), major_number);
  const bool fits = !major.empty() && parsed.ec == std::errc() && parsed.ptr == major.data() + major.size();
  // Majors above 25 are used as they stand, so "26.1.0" gives "26.1". A major too large for 32
  // bits fails the parse and falls through to the 1.x form.
  if (fits && major_number > 25) return fmt::format("{}.{}", major, minor);
  return minor == "0" ? fmt::format("1.{}", major) : fmt::format("1.{}.{}", major, minor);
}

}  // namespace qv
