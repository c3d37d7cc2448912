#pragma once

#include <expected>
#include <string>

#include "mods/changes/change_journal.h"
#include "mods/changes/content_lock.h"
#include "mods/changes/content_wait.h"

namespace qv {

// Settles the change that the journal describes, left by a launcher that was
// killed half-way, so that the game directory is whole again, then removes
// the journal. Nothing to do without a journal.
// - Renames (staged installs, modpack switches and deletions) are undone,
//   newest first, while the change had not reached its point of no return:
//   the files are as before the change, the folders it created are gone as
//   far as they hold nothing else, and the registry never changed. A placed
//   file is taken back only while its bytes are still those placed: one
//   written anew since (in place or not) stays, and so does a file at a name
//   taken again meanwhile; the copy the change had kept of it comes back
//   beside it as "{name}.restored". Past that point (its
//   registry written, or marked committed) the change is finished instead:
//   the backups and files on their way out are deleted.
// - A mod-set swap is undone (its sync folder removed) until "rollback" holds
//   all of "mods", and finished from there (see finish_mod_set_swap).
// A journal that names anything but the launcher's own files, or a swap whose
// "rollback" is not the recorded one (see prove_mod_set_swap), is invalid
// ("Content journal is invalid: {path}"): nothing is moved and it stays.
// A journal whose owner is another launcher that still runs belongs to a
// change under way: it is waited for within `wait`, never touched. One of
// this process is its own leftover, and a mark that names a process of
// another program owns no change: both are settled at once.
std::expected<void, std::string> settle_interrupted_change(const ContentLock& lock, ContentWait& wait);

}  // namespace qv
