#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "storage/account_store.h"

namespace qv {

// The custom skin of an account: its PNG "{uuid}.png" in the skins folder and
// the record keys `has_custom_skin`, `skin_model`, `skin_filename` and
// `skin_updated_at`. The file changes first; when the record cannot be saved
// the previous file is put back. Every error is one plain text.

// Stores the picked PNG as the account's skin and answers its preview
// ({uuid, has_custom_skin, skin_model, data_url, width, height}).
std::expected<Json, std::string> save_account_skin(const AccountStore& store, std::string_view uuid,
                                                   std::string_view skin_path, std::string_view model);

// Changes only the record's `skin_model`.
std::expected<void, std::string> set_account_skin_model(const AccountStore& store, std::string_view uuid,
                                                        std::string_view model);

// Removes the account's skin file and stores `has_custom_skin` false. After a
// failure the file is as it was (put back when the save failed).
std::expected<void, std::string> clear_custom_skin(const AccountStore& store, std::string_view uuid);
// The same in the launcher's own store: the clean-up of account removal.
std::expected<void, std::string> clear_custom_skin(std::string_view uuid);

// Writes the stored skin, checked first, to the path `choose_path` answers
// for the proposed name "{uuid}_skin.png"; answers that path, or nothing when
// the choice was cancelled.
using ExportPathChooser = std::function<std::optional<std::string>(const std::string& proposed_name)>;
std::expected<std::optional<std::string>, std::string> export_account_skin(const AccountStore& store,
                                                                           std::string_view uuid,
                                                                           const ExportPathChooser& choose_path);

}  // namespace qv
