#pragma once

#include <optional>

#include "mods/changes/change_journal.h"
#include "mods/content_path.h"
#include "mods/entry_info.h"

namespace qv {

// The identity of the file at `entry` while it holds the `placed` bytes, read
// through one descriptor that saw no write meanwhile: the size first, then
// the SHA-512 of everything it holds. Nothing when it holds anything else or
// cannot be read: the game or the player has written it since.
std::optional<EntryIdentity> prove_placed_file(const HeldEntry& entry, const PlacedBytes& placed);

// Whether `now` is still the file proven as `proven`, written by no one since;
// a rename changes only its status time.
bool is_proven_file(const EntryIdentity& now, const EntryIdentity& proven);

}  // namespace qv
