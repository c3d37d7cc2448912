/*
 * Decides, on each launch, whether an offline account's custom skin is put into the game
 * directory, and by which route. set_up_skin_for_launch reads the uuid, username, type, skin_model
 * and has_custom_skin fields of the account record. For an offline account with a custom skin it
 * calls apply_custom_skin; for every other launch it calls remove_custom_skin. apply_custom_skin
 * validates every input and reads the skin PNG before it writes anything. It then takes the
 * LocalSkin route when has_custom_skin_loader reports the mod, and the resource pack route
 * otherwise.
 */
#include "storage/skin_setup/launch_skin.h"

#include <optional>

#include "core/unicode_text.h"
#include "storage/account_store.h"
#include "storage/skin_setup/game_subdir.h"
#include "storage/skin_setup/local_skin.h"
#include "storage/skin_setup/player_name.h"
#include "storage/skin_setup/skin_pack.h"
#include "storage/skin_setup/skin_removal.h"
#include "storage/skins/skin_png.h"
#include "storage/skins/skin_rules.h"
#include "storage/skins/skins_dir.h"
#include "version/validate.h"

namespace qv {
namespace {

// Returns a view into `record` only when the record is an object that holds `key` as a string, so
// the view must not outlive the record.
std::optional<std::string_view> string_member(const Json& record, std::string_view key) {
  if (!record.is_object()) return std::nullopt;
  auto member = record.find(key);
  if (member == record.end() || !member->is_string()) return std::nullopt;
  return std::string_view(member->get_ref<const std::string&>());
}

// Three cases all count as having no skin file: an absent uuid, one that fails validation, and a
// failed existence lookup.
bool has_custom_skin_file(const HeldFolder& skins, std::optional<std::string_view> uuid) {
  if (!uuid) return false;
  auto id = validate_account_uuid(*uuid);
  if (!id) return false;
  auto exists = entry_exists(skins, id->skin_file_name());
  return exists && *exists;
}

}  // namespace

std::expected<void, std::string> apply_custom_skin(const GameDir& game, std::string_view uuid_text,
                                                   std::string_view name_text, std::string_view model_text,
                                                   std::string_view version_id, const std::filesystem::path& data_dir) {
  auto uuid = validate_account_uuid(uuid_text);
  if (!uuid) return std::unexpected(uuid.error());
  auto name = validate_player_name(name_text);
  if (!name) return std::unexpected(name.error());
  if (auto valid = validate_version_id(version_id); !valid) return std::unexpected(valid.error());
  // The game root is checked before the skins folder is read, so an unusable game directory fails
  // first.
  if (auto root = ensure_game_subdir(game, ""); !root) return std::unexpected(root.error());

  auto skins = skins_dir(data_dir);
  if (!skins) return std::unexpected(skins.error());
  auto skin = read_file_limited(*skins, uuid->skin_file_name(), kMaxSkinBytes);
  if (!skin) return std::unexpected(skin.error());
  // A readable skins folder without this uuid's PNG is a success that changes nothing.
  if (!*skin) return {};
  if (auto valid = validate_skin_png(**skin); !valid) return std::unexpected(valid.error());
  auto model = parse_skin_model(model_text);
  if (!model) return std::unexpected(model.error());

  auto with_loader = has_custom_skin_loader(game);
  if (!with_loader) return std::unexpected(with_loader.error());
  // Without the mod only the pack is written. With it, the LocalSkin files are installed first,
  // and the launcher's pack is removed only after they succeed, so a failed install leaves any
  // earlier pack in place.
  if (!*with_loader) return install_skin_resource_pack(game, version_id, **skin, *model);
  if (auto installed = install_local_skin(game, *uuid, *name, **skin, *model); !installed) return installed;
  return remove_owned_skin_pack(game);
}

Result<bool> set_up_skin_for_launch(const GameDir& game, const Json& record, std::string_view version_id,
                                    const std::filesystem::path& data_dir) {
  const auto uuid = string_member(record, "uuid");
  const auto name = string_member(record, "username");
  auto skins = skins_dir(data_dir);
  if (!skins) return fail(AppError::storage(skins.error()));
  auto flag = record.find("has_custom_skin");
  // Only a JSON true counts; a missing key, a string "true" or the number 1 leaves the flag false.
  const bool flagged = flag != record.end() && flag->is_boolean() && flag->get<bool>();
  const bool custom_skin = flagged || has_custom_skin_file(*skins, uuid);
  // The optional is compared to the literal, so a missing or non-string "type" is not equal to it
  // and the record takes the removal path.
  if (custom_skin && string_member(record, "type") == "offline") {
    const auto model_word = ascii_lower(string_member(record, "skin_model").value_or(""));
    // Example: "Alex" lowers to "alex" and becomes "slim"; "wide", an empty value or any other
    // word becomes "classic".
    const std::string_view model = model_word == "slim" || model_word == "alex" ? "slim" : "classic";
    // A missing uuid or username is passed as empty text, which the validators inside
    // apply_custom_skin then reject.
    auto applied = apply_custom_skin(game, uuid.value_or(""), name.value_or(""), model, version_id, data_dir);
    if (!applied) return fail(AppError::launch("Failed to apply custom skin: " + applied.error()));
    return true;
  }
  if (auto removed = remove_custom_skin(game, version_id, uuid, name); !removed)
    return fail(AppError::launch("Failed to remove custom skin: " + removed.error()));
  // After a successful removal, an account of another type still reports whether it has a custom
  // skin.
  return custom_skin;
}

Result<bool> set_up_skin_for_launch(const GameDir& game, const Json& record, std::string_view version_id) {
  auto data_dir = account_data_dir();
  if (!data_dir) return fail(std::move(data_dir.error()));
  return set_up_skin_for_launch(game, record, version_id, *data_dir);
}

}  // namespace qv
