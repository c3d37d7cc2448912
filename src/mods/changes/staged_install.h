#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/safe_path.h"
#include "mods/changes/change_journal.h"
#include "mods/held_dir.h"

namespace qv {

// One change of a staged install or deletion in the game directory.
struct StagedChange {
  // In an install: where the new file now lies. In a deletion: where the file
  // was moved away from.
  RelativePath target;
  // A hidden sibling of target: the file that was there before (install), or
  // the file on its way out (deletion).
  std::optional<SafeName> backup;
};

// The changes of one install or deletion, oldest first. Its owner hands it to
// exactly one of commit_staged_install and rollback_staged_install.
struct StagedJournal {
  HeldDir game_root;
  std::vector<StagedChange> changes;
};

// Moves each staged file (`staging` joined with the relative path) to its place
// in the game directory, in list order, keeping a file it replaces as the
// hidden backup ".{name}.{stamp}.{n}.taviskbackup" beside it (n counts the list
// from 0). Moves are renames; nothing is copied and nothing at a destination or
// backup name is overwritten. On a failure everything this call moved is put
// back before the text is returned (see abort_staged_install).
std::expected<StagedJournal, std::string> install_staged_files(const HeldDir& game_root, const HeldDir& staging,
                                                               std::span<const std::string> relative_paths,
                                                               std::uint64_t stamp);

// The renames that install_staged_files makes for `relative_paths`, as the
// change journal lists them before the first: for each path, a file at the
// destination to its backup name (deleted at commit), then the staged file
// (below `staging`, whose path relative to the game directory is
// `staging_path`) to the destination, with its size and its SHA-512 from
// `sha512` (hashed as it was staged). A path without a digest is recorded
// without bytes: its file is never taken back.
std::vector<JournalMove> staged_install_moves(const HeldDir& staging, std::string_view staging_path,
                                              std::span<const std::string> relative_paths, std::uint64_t stamp,
                                              const std::map<std::string, std::string>& sha512);

// Deletes every backup; the placed files stay whatever happens. A failure is
// "Commit completed, but backup cleanup failed: " and the notes.
std::expected<void, std::string> commit_staged_install(StagedJournal journal);

// Undoes the journal newest first: each target is removed and its backup moved
// back. Every entry is tried; the notes of what failed are joined by "; ".
std::expected<void, std::string> rollback_staged_install(StagedJournal journal);

// Takes away the folders at `folders` (paths relative to the game directory)
// that a change created, as far as they hold nothing but folders: what a
// player put in one keeps it. The notes of what failed are joined by "; ".
std::expected<void, std::string> remove_created_folders(const HeldDir& game_root, std::span<const std::string> folders);

// Rolls the journal back and gives the failure's text, or "{}; rollback
// failed: {}" when the rollback failed too.
std::string abort_staged_install(std::string failure, StagedJournal journal);

}  // namespace qv
