/*
 * Guesses which mod loader a mod file, a modpack's dependency list or a loose ".mrpack" targets.
 * Names are checked first with substring tests in loader_named_in. Only when a name says nothing
 * is the archive opened through peek_archive, under the listing's deadline. Test order matters
 * because "neoforge" contains "forge".
 */
#include "mods/items/content_loader.h"

#include <array>
#include <utility>

#include "mods/modpacks/modrinth_index.h"
#include "mods/unicode_case.h"

namespace qv {

std::optional<std::string> loader_named_in(std::string_view lowered) {
  auto names = [&](std::string_view word) { return lowered.find(word) != std::string_view::npos; };
  // NeoForge is tested first because any text naming it also contains "forge" and would otherwise
  // be taken for Forge.
  if (names("neoforge") || names("neo-forge")) return "neoforge";
  if (names("fabric") || names("quilt")) return "fabric";
  if (names("forge")) return "forge";
  return std::nullopt;
}

std::optional<std::string> detect_mod_loader(const HeldDir& folder, std::string_view raw_name, PeekDeadline deadline) {
  // Checking the name first saves an archive open for every file whose name already names a
  // loader.
  if (auto named = loader_named_in(unicode_lower(raw_name))) return named;
  auto name = SafeName::parse(raw_name);
  if (!name) return std::nullopt;
  auto archive = peek_archive(folder, *name, deadline);
  if (!archive) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMarkers{{
      {"mcmod.info", "forge"},
      {"META-INF/mods.toml", "forge"},
      {"fabric.mod.json", "fabric"},
      {"quilt.mod.json", "fabric"},
      {"META-INF/neoforge.mods.toml", "neoforge"},
  }};
  // The outer loop walks the central directory, so the first matching entry in archive order
  // decides, not the order of kMarkers. Matches are exact and case-sensitive.
  for (const auto& entry : archive->entries())
    for (const auto& [marker, loader] : kMarkers)
      if (entry.name == marker) return std::string(loader);
  return std::nullopt;
}

std::optional<std::string> modpack_loader_name(const std::map<std::string, Json>& dependencies) {
  // std::map visits keys in byte order. For example, {"fabric-loader", "minecraft"} gives "fabric"
  // from its first key.
  for (const auto& [name, version] : dependencies)
    if (auto loader = loader_named_in(unicode_lower(name))) return loader;
  return std::nullopt;
}

std::optional<std::string> read_mrpack_index(const HeldDir& folder, const SafeName& name, PeekDeadline deadline) {
  auto archive = peek_archive(folder, name, deadline);
  if (!archive) return std::nullopt;
  // Any archive without a readable index yields nothing; otherwise only the loader from its
  // dependencies is returned.
  auto index = read_modrinth_index(*archive);
  if (!index) return std::nullopt;
  return modpack_loader_name(index->dependencies);
}

}  // namespace qv
