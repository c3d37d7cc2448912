#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/safe_path.h"
#include "mods/changes/change_journal.h"

namespace qv {

// The hidden names under which a change keeps a file beside its place until
// the change is committed: ".{name}.{stamp}.{n}.taviskbackup" for a file an
// install replaces, ".{name}.{batch}.{n}.taviskdelete" for a file on its way
// out (the batch a random UUID). Nothing when the name would be too long.
std::optional<SafeName> backup_name(const SafeName& name, std::uint64_t stamp, std::size_t n);
std::optional<SafeName> deletion_name(const SafeName& name, std::string_view batch, std::size_t n);

// Whether `hidden` is one of those names for the file `name`.
bool is_hidden_copy_name(std::string_view hidden, std::string_view name);

// Whether the journal names nothing but what the launcher's own changes
// move and create, so that settling it cannot reach a player's file by any
// other name: a file and its hidden copy beside it; a staged file from the
// owner's staging folder to the same path in the game directory; a jar and
// its switched name beside it; world folders directly in "saves". Nothing in
// the launcher's ".quorvane" folder.
bool journal_names_only_own(const JournalRecord& record);

}  // namespace qv
