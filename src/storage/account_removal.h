#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Clears an account's custom skin before its record goes: nothing, or a
// plain text that removal answers as it is.
using SkinCleanup = std::expected<void, std::string> (*)(std::string_view uuid);

// Where the skins store hooks its clean-up into account removal; set once at
// start-up. Until it is set, removal has no skin step.
void set_skin_cleanup(SkinCleanup cleanup);

// Removes an account: first its custom skin (whose failure keeps the record
// and entries and is answered as it is), then its record and token entries.
// The accounts lock is not held between the two steps.
std::expected<void, std::string> remove_account(std::string_view uuid);

}  // namespace qv
