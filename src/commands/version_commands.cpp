/*
 * Serves the version catalogue and installed-version commands. Catalogue fetches answer the
 * fetched JSON or the error's display text. The Forge and NeoForge lists arrive as plain string
 * lists and are wrapped into JSON arrays first. Installed-version queries parse the game directory
 * as path text: an unparsable one yields an empty result, while deletion refuses it with the
 * shared invalid-directory text.
 */
#include "commands/command_bodies.h"
#include "core/unicode_text.h"
#include "fs/game_dir.h"
#include "fs/path_text.h"
#include "version/catalogue_fetch.h"
#include "version/installed_scan.h"
#include "version/version_removal.h"
#include "version/version_sizes.h"

namespace qv {
namespace {

// The AppError is kept as it is, so to_command_result still adds its kind prefix.
Result<Json> as_json_list(Result<std::vector<std::string>> versions) {
  if (!versions) return fail(std::move(versions.error()));
  return Json(std::move(*versions));
}

}  // namespace

CommandResult cmd_fetch_version_manifest(const CommandArgs&, AppContext&) {
  auto manifest = fetch_version_manifest();
  if (!manifest) return std::unexpected(manifest.error().display());
  return version_manifest_to_json(*manifest);
}

CommandResult cmd_fetch_version_meta(const CommandArgs& args, AppContext&) {
  return to_command_result(fetch_version_meta(args.str("versionId"), args.str("url")));
}

CommandResult cmd_fetch_fabric_versions(const CommandArgs& args, AppContext&) {
  return to_command_result(fetch_fabric_versions(args.str("mcVersion")));
}

CommandResult cmd_fetch_forge_versions(const CommandArgs& args, AppContext&) {
  return to_command_result(as_json_list(fetch_forge_versions(args.str("mcVersion"))));
}

CommandResult cmd_fetch_neoforge_versions(const CommandArgs& args, AppContext&) {
  return to_command_result(as_json_list(fetch_neoforge_versions(args.str("mcVersion"))));
}

// A folder that a text with NUL or control characters would name holds nothing.
CommandResult cmd_get_installed_versions(const CommandArgs& args, AppContext&) {
  const auto game_dir = PathText::parse(args.str("gameDir"));
  // The same converter builds the answer whether or not the directory parsed.
  return installed_versions_to_json(game_dir ? scan_installed_versions(*game_dir) : InstalledVersions{});
}

CommandResult cmd_get_installed_version_sizes(const CommandArgs& args, AppContext&) {
  const auto game_dir = PathText::parse(args.str("gameDir"));
  return installed_version_sizes_to_json(game_dir ? compute_installed_version_sizes(*game_dir)
                                                  : std::map<std::string, std::uint64_t>{});
}

CommandResult cmd_delete_installed_version(const CommandArgs& args, AppContext&) {
  // White space around the text goes first, so a pasted line break is no refusal.
  const auto game_dir = PathText::parse(trim_unicode_white_space(args.str("gameDir")));
  if (!game_dir) return std::unexpected(std::string(invalid_game_dir_text));
  // Only the directory is trimmed; the version id is passed as received.
  auto removed = remove_installed_version(*game_dir, args.str("versionId"));
  if (!removed) return std::unexpected(std::move(removed.error()));
  return Json(nullptr);
}

}  // namespace qv
