#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "mods/held_dir.h"

namespace qv {

// Names of enabled (".jar") and disabled (".jar.disabled") mod files, compared
// exactly.
bool is_enabled_jar_name(std::string_view name);
bool is_disabled_jar_name(std::string_view name);

// Copies every regular jar file of `source` into `target` with
// copy_mod_verified: enabled ones only, or both forms with `with_disabled`.
// The first failure ends the copy; files copied before it stay.
std::expected<void, std::string> copy_mod_dir_jars(const HeldDir& source, const HeldDir& target, bool with_disabled);

// Deletes every regular jar file (both forms) of `folder`; other files and all
// folders and links stay.
std::expected<void, std::string> remove_mod_dir_jars(const HeldDir& folder);

}  // namespace qv
