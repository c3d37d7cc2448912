/*
 * Writes the LocalSkin route of the offline skin set-up: the skin PNG and a small profile JSON,
 * each under both the player name and the uuid, then makes the mod's config load the LocalSkin
 * folder. install_local_skin first checks all four outputs against the disk and the ownership
 * manifest. It then deletes files that the previous manifest named but that are no longer written,
 * writes the outputs and rewrites the manifest. Finally it calls enable_local_skin_loader. The
 * manifest carries state between runs: it names the files a later run may overwrite or delete.
 */
#include "storage/skin_setup/local_skin.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/json.h"
#include "storage/skin_setup/game_subdir.h"
#include "storage/skin_setup/setup_names.h"
#include "storage/skin_setup/skin_loader_files.h"
#include "storage/skins/skin_png.h"

namespace qv {
namespace {

// One file to write in the LocalSkin folder. `bytes` views either the caller's skin or the local
// profile text, so an Output must not outlive either.
struct Output {
  std::string name;
  std::string_view bytes;
};

// A name listed in the manifest may be overwritten. A name not listed passes only when no file has
// it or the file already holds identical bytes. The name is validated first, so it cannot contain
// a separator.
std::expected<void, std::string> check_not_unowned(const HeldFolder& local_skins, const Output& output,
                                                   const std::vector<std::string>& owned) {
  if (auto valid = validate_skin_ownership_entry(output.name); !valid) return valid;
  if (std::ranges::find(owned, output.name) != owned.end()) return {};
  auto present = read_file_limited(local_skins, output.name, kMaxSkinBytes);
  if (!present) return std::unexpected(present.error());
  if (*present && **present != output.bytes)
    return std::unexpected(fmt::format("Refusing to overwrite an unowned CustomSkinLoader file: {}", output.name));
  return {};
}

// The configuration lists the LocalSkin loader afterwards; a created one is
// marked as the launcher's, an edited one keeps the player's original aside.
std::expected<void, std::string> enable_local_skin_loader(const GameDir& game) {
  auto folder = ensure_game_subdir(game, kSkinLoaderFolder);
  if (!folder) return std::unexpected(folder.error());
  auto present = read_file_limited(*folder, kSkinLoaderConfigName, kMaxSkinLoaderConfigBytes);
  if (!present) return std::unexpected(present.error());

  // With no config present, one is created that holds only the LocalSkin loader, and a marker is
  // written beside it so the removal can recognise it.
  if (!*present) {
    const Json created{{"enable", true}, {"loadlist", Json::array({local_skin_entry()})}};
    auto text = to_sorted_pretty_json(created);
    if (!text) return std::unexpected(text.error());
    if (auto written = write_file_atomically(*folder, kSkinLoaderConfigName, *text); !written) return written;
    // If the marker cannot be written, the new config is removed again so that it never sits there
    // unmarked. The message carries both errors; the second part is empty when the rollback
    // worked.
    if (auto marked = write_file_atomically(*folder, kConfigMarkerName, kConfigMarkerText); !marked) {
      auto removed = remove_regular_file(*folder, kSkinLoaderConfigName);
      return std::unexpected(
          fmt::format("Failed to mark launcher-owned CustomSkinLoader config: {}; rollback failed: {}", marked.error(),
                      removed ? "" : removed.error()));
    }
    return {};
  }

  auto config = parse_json_strict(**present);
  if (!config) return std::unexpected(fmt::format("Invalid CustomSkinLoader config: {}", config.error().display()));
  if (!config->is_object()) return std::unexpected(std::string("CustomSkinLoader config must be a JSON object"));
  // operator[] on an object inserts a null "loadlist" when the key is absent, and the next line
  // turns that null into an empty array.
  Json& loadlist = (*config)["loadlist"];
  if (loadlist.is_null()) loadlist = Json::array();
  if (!loadlist.is_array()) return std::unexpected(std::string("CustomSkinLoader loadlist must be a JSON array"));
  // When a LocalSkin loader is already listed, the config is left untouched and no backup is made.
  if (has_local_skin_entry(loadlist)) return {};

  // The backup is written only when none exists, so repeated edits keep the first original rather
  // than an already edited copy.
  auto backup = read_file_limited(*folder, kSkinLoaderBackupName, kMaxSkinLoaderConfigBytes);
  if (!backup) return std::unexpected(backup.error());
  if (!*backup) {
    if (auto kept = write_file_atomically(*folder, kSkinLoaderBackupName, **present); !kept) return kept;
  }
  // The entry goes at the front of the load list, ahead of the player's own loaders.
  loadlist.insert(loadlist.begin(), local_skin_entry());
  auto text = to_sorted_pretty_json(*config);
  if (!text) return std::unexpected(text.error());
  return write_file_atomically(*folder, kSkinLoaderConfigName, *text);
}

}  // namespace

std::expected<void, std::string> install_local_skin(const GameDir& game, const AccountId& uuid, const PlayerName& name,
                                                    std::string_view skin, SkinModel model) {
  auto local_skins = ensure_game_subdir(game, kLocalSkinFolder);
  if (!local_skins) return std::unexpected(local_skins.error());
  // The profile refers to the name-keyed PNG, and it writes the model as "slim" or "default".
  const Json profile{{"model", model == SkinModel::Slim ? "slim" : "default"}, {"skin", name.text() + ".png"}};
  auto profile_text = to_sorted_pretty_json(profile);
  if (!profile_text) return std::unexpected(profile_text.error());

  const std::array<Output, 4> outputs = {{
      {name.text() + ".png", skin},
      {uuid.text() + ".png", skin},
      {name.text() + ".json", *profile_text},
      {uuid.text() + ".json", *profile_text},
  }};
  // A missing manifest becomes an empty list, so every existing file with an output's name counts
  // as unowned.
  auto listed = load_skin_ownership_manifest(*local_skins);
  if (!listed) return std::unexpected(listed.error());
  const std::vector<std::string> owned = listed->value_or(std::vector<std::string>{});

  // All four checks run before any delete or write, so a refusal leaves the folder exactly as it
  // was.
  for (const Output& output : outputs)
    if (auto checked = check_not_unowned(*local_skins, output, owned); !checked) return checked;
  // Example: a manifest written while the name was "Old" lists Old.png and Old.json. After a
  // rename to "New", those two files are deleted, and the uuid files are simply overwritten.
  for (const std::string& old_name : owned) {
    const bool still_written = std::ranges::any_of(outputs, [&](const Output& o) { return o.name == old_name; });
    if (still_written) continue;
    if (auto removed = remove_regular_file(*local_skins, old_name); !removed) return removed;
  }
  // The manifest is rewritten after the files. If a write fails partway, a retry finds the files
  // already written with identical bytes, and those pass the check.
  Json new_list = Json::array();
  for (const Output& output : outputs) {
    if (auto written = write_file_atomically(*local_skins, output.name, output.bytes); !written) return written;
    new_list.push_back(output.name);
  }
  auto list_text = to_sorted_pretty_json(new_list);
  if (!list_text) return std::unexpected(list_text.error());
  if (auto written = write_file_atomically(*local_skins, kOwnershipListName, *list_text); !written) return written;
  // The config is edited last, once the skin files are in place.
  return enable_local_skin_loader(game);
}

}  // namespace qv
