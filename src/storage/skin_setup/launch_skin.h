#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"
#include "fs/game_dir.h"

namespace qv {

// Carries the offline account's custom skin (the uuid's file in the skins
// folder of `data_dir`) into the game directory: through CustomSkinLoader's
// LocalSkin folder when the mod is in "mods", else through the skin resource
// pack. A missing skin file changes nothing.
std::expected<void, std::string> apply_custom_skin(const GameDir& game, std::string_view uuid, std::string_view name,
                                                   std::string_view model, std::string_view version_id,
                                                   const std::filesystem::path& data_dir);

// The skin step of every launch, before the game starts. An offline account
// with a custom skin (its file, or `has_custom_skin` true in the record) gets
// it applied, in the model the record names; every other launch removes what
// an earlier offline launch left. Answers whether the account has a custom
// skin, whatever its type, for the launch's log. A failing skins folder is a
// Storage error; a failing set-up or removal a Launch error, which keeps the
// game from starting. `record` is the stored account record.
Result<bool> set_up_skin_for_launch(const GameDir& game, const Json& record, std::string_view version_id,
                                    const std::filesystem::path& data_dir);
// The same with the launcher's own data folder.
Result<bool> set_up_skin_for_launch(const GameDir& game, const Json& record, std::string_view version_id);

}  // namespace qv
