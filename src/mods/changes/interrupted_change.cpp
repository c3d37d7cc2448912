#include "mods/changes/interrupted_change.h"

#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vector>

#include "fs/dir_ops.h"
#include "mods/bounded_read.h"
#include "mods/content_path.h"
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

// Takes one rename back when it was made: `from` is free (in a folder that
// still exists) and something lies at `to`.
void undo_move(const HeldDir& game_root, const JournalMove& move, std::vector<std::string>& notes) {
  auto from = refuse_symlink_path(game_root, move.from);
  auto to = refuse_symlink_path(game_root, move.to);
  if (!from || !to) {
    notes.push_back(from ? to.error() : from.error());
    return;
  }
  if (!from->dir.fd || kind_of(*from) != EntryKind::Missing || kind_of(*to) == EntryKind::Missing) return;
  if (auto back = rename_noreplace(to->dir.fd.get(), to->name, from->dir.fd.get(), from->name); !back)
    notes.push_back(
        fmt::format("failed to restore {} from {}: {}", from->path.string(), to->path.string(), back.error().text));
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
    auto settled =
        (*record)->swap ? finish_mod_set_swap(lock.root(), *(*record)->swap) : settle_moves(lock.root(), **record);
    if (!settled) return std::unexpected("Failed to settle an interrupted content change: " + settled.error());
    return remove_change_journal(lock.state());
  }
}

}  // namespace qv
