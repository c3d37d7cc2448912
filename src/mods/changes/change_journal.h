#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/changes/content_lock.h"
#include "mods/modpacks/modpack_registry.h"
#include "platform/process_mark.h"

namespace qv {

// The bytes a change placed at a name: its size and their SHA-512, hashed
// as they were written.
struct PlacedBytes {
  std::uint64_t size = 0;
  std::string sha512;

  friend bool operator==(const PlacedBytes&, const PlacedBytes&) = default;
};

// One rename of a change, both paths relative to the game directory. With
// `discard`, the file at `to` goes once the change is committed: the backup
// of a replaced file, or a file on its way out, under a hidden name of the
// launcher's. Without, the move is taken back only while `to` still holds
// what the change put there: for a file placed from staging, the `placed`
// bytes (the game may have written the name anew, even in place); for a
// switched file, the file whose `inode` is recorded (as journals made before
// placed bytes were recorded do for placed files too).
struct JournalMove {
  std::string from;
  std::string to;
  bool discard = false;
  std::optional<std::uint64_t> inode = std::nullopt;
  std::optional<PlacedBytes> placed = std::nullopt;

  friend bool operator==(const JournalMove&, const JournalMove&) = default;
};

// A swap of the per-version mod sets, as far as it got.
struct ModSetSwap {
  // The sync folder's name in the game directory.
  std::string sync;
  // The version whose set goes into "mods", and the one whose set "mods"
  // held (the same when the marker named none).
  std::string version;
  std::string store;
  // The swap's stamp, which names its marker and copy temporaries.
  std::uint64_t stamp = 0;
  // Set once "rollback" holds every jar of "mods": from then on the swap is
  // finished, not undone.
  bool staged = false;
  // Recorded with `staged`: the jar files that "rollback" holds, each name
  // mapped to the SHA-512 of its bytes. Journals made before it was recorded
  // have none.
  std::optional<std::map<std::string, std::string>> rollback;

  friend bool operator==(const ModSetSwap&, const ModSetSwap&) = default;
};

// The journal of one change as it lies in ".quorvane/content-journal.json".
struct JournalRecord {
  // The launcher process making the change.
  ProcessMark owner;
  // Renames planned, in the order they are made.
  std::vector<JournalMove> moves;
  // Set when the change went past its point of no return.
  bool committed = false;
  // The SHA-256 of the registry text whose writing commits the change.
  std::optional<std::string> registry_sha256;
  std::optional<ModSetSwap> swap;
  // Folders the change creates (a world package's worlds): taken away again,
  // as far as they hold nothing else, when the change is undone.
  std::vector<std::string> created = {};

  friend bool operator==(const JournalRecord&, const JournalRecord&) = default;
};

inline constexpr std::string_view kChangeJournalFile = "content-journal.json";

// "Content journal is invalid: {path}", the journal's path in the held ".quorvane" folder.
std::string invalid_journal_text(const HeldDir& state);

std::string journal_text(const JournalRecord& record);
std::optional<JournalRecord> parse_journal(std::string_view text);

// The journal in the held ".quorvane" folder; nothing when there is none.
std::expected<std::optional<JournalRecord>, std::string> read_change_journal(const HeldDir& state);

// Removes the journal, durably.
std::expected<void, std::string> remove_change_journal(const HeldDir& state);

// The journal of one change made under the content lock. It is written and
// flushed before the change's first move, written again as the change goes
// on, and removed when the change ends in this process, however it ends: the
// file outlives only a launcher that was killed, and the next holder of the
// lock settles what it describes. Nothing is written until there is something
// to describe.
class ChangeJournal {
 public:
  explicit ChangeJournal(const ContentLock& lock);
  ChangeJournal(const ChangeJournal&) = delete;
  ChangeJournal& operator=(const ChangeJournal&) = delete;
  ~ChangeJournal();

  // Adds renames about to be made, and folders about to be created by them.
  std::expected<void, std::string> plan(std::vector<JournalMove> moves, std::vector<std::string> created = {});
  // The state of a mod-set swap.
  std::expected<void, std::string> record_swap(ModSetSwap swap);
  // The change is past its point of no return.
  std::expected<void, std::string> mark_committed();
  // Writes the registry as the change's point of no return: the journal
  // learns the new text's digest first, so that a change killed after the
  // write is finished, one killed before it undone.
  std::expected<void, std::string> write_registry(std::span<const ModpackRecord> records);
  // Removes the journal now: what remains of the change is left to this
  // process alone (clearing scratch that no later launcher needs settled).
  // A change that succeeded answers its failure: the journal would outlive it.
  std::expected<void, std::string> end();

 private:
  std::expected<void, std::string> save();

  const ContentLock& lock_;
  JournalRecord record_;
  // Whether a journal file may lie on disk, a failed write's included.
  bool written_ = false;
};

}  // namespace qv
