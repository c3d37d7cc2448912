/*
 * Reads the installed vanilla version profile and rewrites it into the OptiFine profile.
 * read_vanilla_profile finds and strictly parses the JSON. build_optifine_profile sets the id and
 * main class, appends the launchwrapper and OptiFine library entries and adds the tweaker
 * argument. serialize_optifine_profile prints the result with sorted keys.
 */
#include "version/optifine_profile.h"

#include <fmt/format.h>

#include <array>

#include "fs/game_dir.h"
#include "version/optifine_files.h"
#include "version/optifine_io.h"

namespace qv {
namespace {

constexpr std::uint64_t kMaxProfileBytes = 16 * 1024 * 1024;

// Only an artifact path and a maven name are written; the entry carries no URL, hash or size.
Json library_entry(const LibraryRef& library) {
  Json entry = Json::object();
  entry["downloads"] = {{"artifact", {{"path", library.path}}}};
  entry["name"] = library.name;
  return entry;
}

}  // namespace

TextResult<Json> read_vanilla_profile(const std::filesystem::path& game_dir, std::string_view version_id) {
  const std::array<std::string_view, 2> names = {"versions", version_id};
  auto version_dir = ensure_child_dirs(game_dir, names, false);
  if (!version_dir) return std::unexpected(version_dir.error().display());
  std::filesystem::path file = *version_dir / "vanilla.json";
  std::error_code ignored;
  // A failed existence test, whose error is ignored, counts as absent and falls back to
  // "{version_id}.json". A vanilla.json that exists but is not a regular file is refused rather
  // than skipped.
  if (!std::filesystem::exists(file, ignored)) file = *version_dir / fmt::format("{}.json", version_id);
  if (auto regular = ensure_regular_file(file); !regular) return std::unexpected(std::move(regular.error()));
  auto bytes = read_file_capped(file, kMaxProfileBytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The size is checked again after the read, so a file over 16 MiB is never parsed.
  if (bytes->size() > kMaxProfileBytes) return std::unexpected("Minecraft profile is too large");
  auto profile = parse_json_strict(*bytes);
  if (!profile) return std::unexpected(profile.error().display());
  return std::move(*profile);
}

TextResult<Json> build_optifine_profile(Json profile, std::string_view version_id, const LibraryRef& launchwrapper,
                                        const LibraryRef& optifine) {
  if (!profile.is_object()) return std::unexpected("Minecraft profile is not a JSON object");
  // Version "1.20.1" gets the id "1.20.1-OptiFine".
  profile["id"] = fmt::format("{}-OptiFine", version_id);
  profile["mainClass"] = "net.minecraft.launchwrapper.Launch";

  const auto libraries = profile.find("libraries");
  if (libraries == profile.end() || !libraries->is_array()) {
    return std::unexpected("Minecraft profile has no libraries");
  }
  // Both entries go after all vanilla libraries, launchwrapper first.
  libraries->push_back(library_entry(launchwrapper));
  libraries->push_back(library_entry(optifine));

  // Looked up without inserting, so a profile without `arguments` gains none.
  const auto arguments = profile.find("arguments");
  // When arguments.game is an array, the tweaker goes there and any minecraftArguments string is
  // left unchanged. Otherwise the legacy string gets " --tweakClass optifine.OptiFineTweaker"
  // appended.
  if (arguments != profile.end() && arguments->is_object()) {
    const auto game = arguments->find("game");
    if (game != arguments->end() && game->is_array()) {
      game->push_back("--tweakClass");
      game->push_back("optifine.OptiFineTweaker");
      return profile;
    }
  }
  const auto legacy = profile.find("minecraftArguments");
  if (legacy != profile.end() && legacy->is_string()) {
    *legacy = fmt::format("{} --tweakClass optifine.OptiFineTweaker", legacy->get<std::string>());
    return profile;
  }
  return std::unexpected("Minecraft profile has no game arguments");
}

TextResult<std::string> serialize_optifine_profile(const Json& profile) {
  try {
    // A std::map-backed value sorts members by key bytes at every level.
    const nlohmann::json sorted = nlohmann::json::parse(profile.dump());
    return sorted.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace qv
