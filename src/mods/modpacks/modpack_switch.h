#pragma once

#include <expected>
#include <span>
#include <string>

#include "mods/changes/change_journal.h"
#include "mods/held_dir.h"
#include "mods/modpacks/modpack_registry.h"

namespace qv {

// Switches an installed modpack on or off: each ".jar" file it owns is
// renamed to its other state ("x.jar" <-> "x.jar.disabled"), and the record's
// `enabled`, `files` and `file_hashes` follow. Other owned files keep their
// names; owned files that are gone are passed over. Answers whether anything
// changed; on an error the files and the record are as they were. The caller
// writes the registry. The renames go to `journal`, when given, before the
// first is made (an undo of the caller's own change needs none).
std::expected<bool, std::string> set_modpack_enabled(const HeldDir& game_root, ModpackRecord& record, bool enable,
                                                     ChangeJournal* journal = nullptr);

// Switches records[0..count) back to the states of `snapshot`, the nearest
// first; the texts of the switches that failed, in that order.
std::vector<std::string> restore_modpack_states(const HeldDir& game_root, std::span<ModpackRecord> records,
                                                std::span<const ModpackRecord> snapshot, std::size_t count);

// "{failure}", or "{failure}; rollback failed: {notes joined by "; "}".
std::string with_rollback_notes(std::string failure, const std::vector<std::string>& notes);

}  // namespace qv
