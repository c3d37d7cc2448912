#pragma once

#include <expected>
#include <string>

#include "mods/changes/change_journal.h"
#include "mods/changes/content_lock.h"

namespace qv {

// Settles the change that the journal describes, left by a launcher that was
// killed half-way, so that the game directory is whole again, then removes
// the journal. Nothing to do without a journal.
// - Renames (staged installs, modpack switches and deletions) are undone,
//   newest first, while the change had not reached its point of no return:
//   the files are as before the change and the registry never changed. Past
//   that point (its registry written, or marked committed) the change is
//   finished instead: the backups and files on their way out are deleted.
// - A mod-set swap is undone (its sync folder removed) until "rollback" holds
//   all of "mods", and finished from there (see finish_mod_set_swap). A swap
//   journal that names anything but this launcher's own swap, or whose
//   "rollback" is not the recorded one, is invalid and stays, untouched
//   ("Content journal is invalid: {path}"; see prove_mod_set_swap).
// A journal whose owner still runs belongs to a change under way: it is waited
// for, never touched. One of this process is its own leftover and is settled.
std::expected<void, std::string> settle_interrupted_change(const ContentLock& lock);

}  // namespace qv
