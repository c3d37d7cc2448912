#include "mods/changes/interrupted_change.h"

#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vector>

#include "fs/dir_ops.h"
#include "mods/bounded_read.h"
#include "mods/changes/journal_names.h"
#include "mods/changes/placed_file.h"
#include "mods/changes/staged_install.h"
#include "mods/content_path.h"
#include "mods/entry_info.h"
#include "mods/isolation/mod_set_swap.h"
#include "net/body_parts.h"

namespace qv {
namespace {

// Whether the registry now holds the text whose digest is `sha256`.
bool registry_is(const HeldDir& game_root, std::string_view sha256) {
  auto file = open_file_for_reading(game_root.fd.get(), *SafeName::parse(kInstalledModpacksFile));
  if (!file) return false;
  auto text = read_up_to(file->get(), 0, kMaxInstalledModpacksBytes + 1);
  return text && text->size() <= kMaxInstalledModpacksBytes &&
         net::digest_hex(net::DigestKind::Sha256, *text) == sha256;
}

EntryKind kind_of(const HeldEntry& entry) {
  if (!entry.dir.fd) return EntryKind::Missing;
  auto kind = entry_kind_at(entry.dir.fd.get(), entry.name.c_str());
  return kind ? *kind : EntryKind::Other;
}

// Whether `entry` is the regular file whose inode the journal recorded.
bool holds_moved_file(const HeldEntry& entry, std::optional<std::uint64_t> inode) {
  return inode && kind_of(entry) == EntryKind::Regular &&
         entry_inode(entry.dir.fd.get(), entry.name.c_str()) == inode;
}

// "{name}.restored", or "{name}.restored.2" and on while that is taken: a
// name the player sees, beside the file, that the game does not load.
std::optional<SafeName> free_restored_name(const HeldEntry& entry) {
  constexpr int kTries = 100;
  for (int n = 1; n <= kTries; ++n) {
    auto name = SafeName::parse(n == 1 ? entry.name.text() + ".restored"
                                       : fmt::format("{}.restored.{}", entry.name.text(), n));
    if (!name) return std::nullopt;
    if (entry_kind_at(entry.dir.fd.get(), name->c_str()) == EntryKind::Missing) return name;
  }
  return std::nullopt;
}

// Moves the file at `file` back to `home`, or, when that name was taken again
// since (the game wrote it anew), beside it: the file there now stays.
void bring_back(const HeldEntry& file, const HeldEntry& home, std::vector<std::string>& notes) {
  if (kind_of(home) == EntryKind::Missing) {
    if (auto back = rename_noreplace(file.dir.fd.get(), file.name, home.dir.fd.get(), home.name); !back)
      notes.push_back(
          fmt::format("failed to restore {} from {}: {}", home.path.string(), file.path.string(), back.error().text));
    return;
  }
  const auto restored = free_restored_name(home);
  if (!restored) {
    notes.push_back(fmt::format("failed to restore {}: {}", file.path.string(), os_error_text(ENAMETOOLONG)));
    return;
  }
  if (auto back = rename_noreplace(file.dir.fd.get(), file.name, home.dir.fd.get(), *restored); !back)
    notes.push_back(fmt::format("failed to restore {} as {}: {}", file.path.string(),
                                (home.dir.path / restored->text()).string(), back.error().text));
}

// Takes one rename back. A file moved under a hidden name goes back to its
// name, or beside it when that name is taken again. A placed file goes back
// to its staging folder only while its bytes prove it the file placed, a
// switched one only while `to` holds that very file; either only while its
// old name is free. Anything else at `to` was written since and stays.
void undo_move(const HeldDir& game_root, const JournalMove& move, std::vector<std::string>& notes) {
  auto to = refuse_symlink_path(game_root, move.to);
  if (!to) {
    notes.push_back(to.error());
    return;
  }
  std::optional<EntryIdentity> proven;
  if (move.placed) {
    proven = prove_placed_file(*to, *move.placed);
    if (!proven) return;
  } else if (move.discard ? kind_of(*to) != EntryKind::Regular : !holds_moved_file(*to, move.inode)) {
    return;
  }
  auto from = refuse_symlink_path(game_root, move.from, MissingFolders::Create);
  if (!from) {
    notes.push_back(from.error());
    return;
  }
  if (move.discard) {
    bring_back(*to, *from, notes);
    return;
  }
  if (kind_of(*from) != EntryKind::Missing) return;
  if (auto back = rename_noreplace(to->dir.fd.get(), to->name, from->dir.fd.get(), from->name); !back) {
    notes.push_back(
        fmt::format("failed to restore {} from {}: {}", from->path.string(), to->path.string(), back.error().text));
    return;
  }
  if (!proven) return;
  // Written in the moment between its proof and the move: it belongs at its name.
  const auto moved = entry_identity(from->dir.fd.get(), from->name.c_str());
  if (!moved || !is_proven_file(*moved, *proven)) bring_back(*from, *to, notes);
}

// Deletes what a committed change no longer needs.
void discard_moved(const HeldDir& game_root, const JournalMove& move, std::vector<std::string>& notes) {
  auto to = refuse_symlink_path(game_root, move.to);
  if (!to) {
    notes.push_back(to.error());
    return;
  }
  if (kind_of(*to) != EntryKind::Regular) return;
  if (::unlinkat(to->dir.fd.get(), to->name.c_str(), 0) != 0)
    notes.push_back(fmt::format("failed to remove {}: {}", to->path.string(), os_error_text(errno)));
}

std::expected<void, std::string> settle_moves(const HeldDir& game_root, const JournalRecord& record) {
  const bool committed =
      record.committed || (record.registry_sha256 && registry_is(game_root, *record.registry_sha256));
  std::vector<std::string> notes;
  if (committed) {
    for (const auto& move : record.moves)
      if (move.discard) discard_moved(game_root, move, notes);
  } else {
    for (auto move = record.moves.rbegin(); move != record.moves.rend(); ++move) undo_move(game_root, *move, notes);
    if (auto removed = remove_created_folders(game_root, record.created); !removed) notes.push_back(removed.error());
  }
  if (!notes.empty()) return std::unexpected(fmt::format("{}", fmt::join(notes, "; ")));
  return {};
}

}  // namespace

std::expected<void, std::string> settle_interrupted_change(const ContentLock& lock, ContentWait& wait) {
  while (true) {
    auto record = read_change_journal(lock.state());
    if (!record) return std::unexpected(std::move(record.error()));
    if (!*record) return {};
    const ProcessMark owner = (*record)->owner;
    // The lock keeps a running launcher's change out of our way, unless the
    // file system does not share locks (or that launcher failed to remove its
    // journal): then its journal tells, and we wait.
    if (owner != this_process_mark() && process_mark_runs_this_program(owner)) {
      if (!wait.pause()) return std::unexpected(another_launcher_text(owner.process));
      continue;
    }
    // A journal is settled only as far as it names the launcher's own files,
    // and a swap only when it is shown to be this launcher's own.
    const auto& swap = (*record)->swap;
    auto own = swap ? prove_mod_set_swap(lock.root(), owner, *swap) : std::nullopt;
    if (!journal_names_only_own(**record) || (swap && !own)) return std::unexpected(invalid_journal_text(lock.state()));
    auto settled = own ? finish_mod_set_swap(lock.root(), *own) : settle_moves(lock.root(), **record);
    if (!settled) return std::unexpected("Failed to settle an interrupted content change: " + settled.error());
    return remove_change_journal(lock.state());
  }
}

}  // namespace qv
