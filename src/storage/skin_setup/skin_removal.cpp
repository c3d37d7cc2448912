/*
 * Undoes an earlier offline skin set-up in the game directory, acting only where an ownership
 * record shows a file is the launcher's. remove_custom_skin drives it: it checks the optional
 * arguments and removes the skin pack. Unless the CustomSkinLoader folder is a link, it then
 * removes the listed LocalSkin files, restores or removes the loader configuration, and removes
 * the folders this emptied, deepest first. The first error stops the run, so later steps are left
 * for a later call.
 */
#include "storage/skin_setup/skin_removal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "core/app_error.h"
#include "core/json.h"
#include "storage/skin_setup/game_subdir.h"
#include "storage/skin_setup/player_name.h"
#include "storage/skin_setup/setup_names.h"
#include "storage/skin_setup/skin_loader_files.h"
#include "storage/skin_setup/skin_pack.h"
#include "storage/skins/skin_rules.h"
#include "version/validate.h"

namespace qv {
namespace {

// The LocalSkin files the ownership list names, then the list. Without a
// list nothing there is the launcher's: the player's own LocalSkin files may
// carry an account's names.
std::expected<void, std::string> remove_local_skin_files(const HeldFolder& local_skins) {
  auto listed = load_skin_ownership_manifest(local_skins);
  if (!listed) return std::unexpected(listed.error());
  // A missing manifest ends here with success, and the LocalSkin folder is left untouched.
  if (!*listed) return {};
  for (const std::string& owned : **listed)
    if (auto removed = remove_regular_file(local_skins, owned); !removed) return removed;
  return remove_regular_file(local_skins, kOwnershipListName);
}

// The configuration back as the player had it: the backup of an edited one
// returns, a created one goes. One without either record is the player's.
std::expected<void, std::string> restore_skin_loader_config(const HeldFolder& loader) {
  auto backup = read_file_limited(loader, kSkinLoaderBackupName, kMaxSkinLoaderConfigBytes);
  if (!backup) return std::unexpected(backup.error());
  if (*backup) {
    auto current = read_file_limited(loader, kSkinLoaderConfigName, kMaxSkinLoaderConfigBytes);
    if (!current) return std::unexpected(current.error());
    if (!*current) return std::unexpected(std::string("CustomSkinLoader config is missing while its backup exists"));
    auto config = parse_json_strict(**current);
    if (!config) return std::unexpected(fmt::format("Invalid CustomSkinLoader config: {}", config.error().display()));
    // A config that is not an object, or has no "loadlist" array with the local skin entry, is
    // treated as not launcher-managed, and its backup stays unused.
    auto loadlist = config->is_object() ? config->find("loadlist") : config->end();
    if (loadlist == config->end() || !loadlist->is_array() || !has_local_skin_entry(*loadlist))
      return std::unexpected(std::string(
          "Refusing to restore CustomSkinLoader backup because the current config is not launcher-managed"));
    if (auto parsed = parse_json_strict(**backup); !parsed)
      return std::unexpected(fmt::format("Invalid CustomSkinLoader backup: {}", parsed.error().display()));
    // The config is rewritten before the backup is removed, so a failure in between still leaves
    // the backup for another try.
    if (auto restored = write_file_atomically(loader, kSkinLoaderConfigName, **backup); !restored) return restored;
    return remove_regular_file(loader, kSkinLoaderBackupName);
  }
  // Without a backup the marker decides: with no marker, any config there is the player's and
  // stays.
  auto marker = read_file_limited(loader, kConfigMarkerName, kMaxMarkerBytes);
  if (!marker) return std::unexpected(marker.error());
  if (!*marker) return {};
  if (**marker != kConfigMarkerText) return std::unexpected(std::string("Invalid CustomSkinLoader ownership marker"));
  // Config first, marker last: if the config cannot be removed, the marker still records that it
  // is the launcher's.
  if (auto removed = remove_regular_file(loader, kSkinLoaderConfigName); !removed) return removed;
  return remove_regular_file(loader, kConfigMarkerName);
}

// Removes one folder when it is empty; never recursive.
std::expected<void, std::string> remove_if_empty(const HeldFolder& parent, std::string_view name) {
  // AT_REMOVEDIR makes unlinkat act like rmdir on a name relative to the held parent, so it only
  // succeeds on an empty folder.
  if (::unlinkat(parent.fd.get(), std::string(name).c_str(), AT_REMOVEDIR) == 0) return {};
  const int code = errno;
  // A folder already gone or still holding files is not an error; POSIX lets rmdir report a
  // non-empty folder as either ENOTEMPTY or EEXIST.
  if (code == ENOENT || code == ENOTEMPTY || code == EEXIST) return {};
  return std::unexpected(
      fmt::format("Failed to remove empty directory {}: {}", parent.file(name).string(), os_error_text(code)));
}

}  // namespace

std::expected<void, std::string> remove_custom_skin(const GameDir& game, std::optional<std::string_view> version_id,
                                                    std::optional<std::string_view> uuid,
                                                    std::optional<std::string_view> name) {
  if (version_id)
    if (auto valid = validate_version_id(*version_id); !valid) return std::unexpected(valid.error());
  if (uuid)
    if (auto valid = validate_account_uuid(*uuid); !valid) return std::unexpected(valid.error());
  if (name)
    if (auto valid = validate_player_name(*name); !valid) return std::unexpected(valid.error());

  // The game root is held so the CustomSkinLoader folder can be removed from it at the end.
  auto root = ensure_game_subdir(game, "");
  if (!root) return std::unexpected(root.error());
  if (auto removed = remove_owned_skin_pack(game); !removed) return removed;
  // A linked CustomSkinLoader folder, or a link below it, is the player's
  // shared set-up: nothing is looked at or removed through it.
  auto loader = ensure_game_subdir_unless_linked(game, kSkinLoaderFolder);
  if (!loader) return std::unexpected(loader.error());
  if (!*loader) return {};
  auto local_skins = ensure_game_subdir_unless_linked(game, kLocalSkinFolder);
  if (!local_skins) return std::unexpected(local_skins.error());
  // When LocalSkin is linked its files are skipped, but the config is still restored.
  if (*local_skins)
    if (auto removed = remove_local_skin_files(**local_skins); !removed) return removed;
  if (auto restored = restore_skin_loader_config(**loader); !restored) return restored;

  // Deepest first, because remove_if_empty is not recursive: "skins", then LocalSkin, then the
  // loader folder; any that still hold files stay.
  if (*local_skins) {
    auto local_skin = ensure_game_subdir(game, "CustomSkinLoader/LocalSkin");
    if (!local_skin) return std::unexpected(local_skin.error());
    if (auto removed = remove_if_empty(*local_skin, "skins"); !removed) return removed;
    if (auto removed = remove_if_empty(**loader, "LocalSkin"); !removed) return removed;
  }
  return remove_if_empty(*root, kSkinLoaderFolder);
}

}  // namespace qv
