/*
 * Turns a content change's journal to and from JSON, reads and removes it on disk, and implements
 * ChangeJournal, which holds the record in memory and rewrites the whole file atomically after
 * each step. plan, record_swap and mark_committed each change the record and then save it.
 * write_registry saves the new registry text's digest before writing that text. end and the
 * destructor remove the file only when a save was attempted, and the removal is flushed to the
 * folder. Parsing is strict: any missing or wrongly typed field refuses the whole journal.
 */
#include "mods/changes/change_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/json.h"
#include "fs/atomic_write.h"
#include "fs/dir_ops.h"
#include "mods/bounded_read.h"
#include "net/body_parts.h"

namespace qv {
namespace {

// A journal lists at most two renames for each of the registry's 100,000 paths.
constexpr std::size_t kMaxJournalBytes = 256 * 1024 * 1024;

const SafeName& journal_name() {
  // Parsed once on first use; the dereference relies on kChangeJournalFile being a valid name.
  static const SafeName name = *SafeName::parse(kChangeJournalFile);
  return name;
}

std::unexpected<std::string> write_failure(std::string_view reason) {
  return std::unexpected("Failed to write content journal: " + std::string(reason));
}

Json swap_json(const ModSetSwap& swap) {
  // A swap without recorded rollback jars is written with "rollback" as null, which parse_rollback
  // reads back as an empty inner optional.
  return Json{{"sync", swap.sync},
              {"version", swap.version},
              {"store", swap.store},
              {"stamp", swap.stamp},
              {"staged", swap.staged},
              {"rollback", swap.rollback ? Json(*swap.rollback) : Json(nullptr)}};
}

// A swap's recorded rollback jars; an empty optional inside when the journal
// records none (null, or made before they were recorded), nothing outside
// when the value is malformed.
using RecordedJars = std::optional<std::map<std::string, std::string>>;
std::optional<RecordedJars> parse_rollback(const Json& swap) {
  if (!swap.contains("rollback") || swap["rollback"].is_null()) return RecordedJars();
  if (!swap["rollback"].is_object()) return std::nullopt;
  std::map<std::string, std::string> jars;
  // One entry whose digest is not a string, such as {"a.jar": 5}, refuses the whole swap rather
  // than dropping the entry.
  for (const auto& [name, digest] : swap["rollback"].items()) {
    if (!digest.is_string()) return std::nullopt;
    jars.emplace(name, digest.get<std::string>());
  }
  return jars;
}

std::optional<ModSetSwap> parse_swap(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  for (const char* key : {"sync", "version", "store"})
    if (!value.contains(key) || !value[key].is_string()) return std::nullopt;
  // The stamp must be a non-negative integer; a negative or fractional number refuses the swap.
  if (!value.contains("stamp") || !value["stamp"].is_number_unsigned()) return std::nullopt;
  if (!value.contains("staged") || !value["staged"].is_boolean()) return std::nullopt;
  auto rollback = parse_rollback(value);
  if (!rollback) return std::nullopt;
  return ModSetSwap{value["sync"], value["version"], value["store"], value["stamp"], value["staged"],
                    std::move(*rollback)};
}

std::optional<PlacedBytes> parse_placed(const Json& value) {
  // The object must hold exactly "size" and "sha512"; any extra key refuses it.
  if (!value.is_object() || value.size() != 2 || !value.contains("size") || !value["size"].is_number_unsigned() ||
      !value.contains("sha512") || !value["sha512"].is_string())
    return std::nullopt;
  return PlacedBytes{value["size"], value["sha512"]};
}

// [from, to, discard], [from, to, discard, inode] or [from, to, discard, {size, sha512}].
std::optional<JournalMove> parse_move(const Json& value) {
  if (!value.is_array() || value.size() < 3 || value.size() > 4 || !value[0].is_string() || !value[1].is_string() ||
      !value[2].is_boolean())
    return std::nullopt;
  JournalMove move{value[0], value[1], value[2]};
  if (value.size() == 4) {
    // A numeric fourth element is an inode, and anything else must parse as placed bytes: [ "a",
    // "b", false, {"size": 3, "sha512": "..."} ] sets `placed`, while a string there refuses the
    // move.
    if (value[3].is_number_unsigned()) {
      move.inode = value[3].get<std::uint64_t>();
    } else {
      move.placed = parse_placed(value[3]);
      if (!move.placed) return std::nullopt;
    }
  }
  return move;
}

}  // namespace

std::string journal_text(const JournalRecord& record) {
  Json moves = Json::array();
  for (const auto& move : record.moves) {
    Json item = Json::array({move.from, move.to, move.discard});
    // When a move has both `placed` and `inode`, only `placed` is written, so parsing it back
    // yields no inode.
    if (move.placed)
      item.push_back(Json{{"size", move.placed->size}, {"sha512", move.placed->sha512}});
    else if (move.inode)
      item.push_back(*move.inode);
    moves.push_back(std::move(item));
  }
  // "created" is always written, as an empty array when there are no folders.
  const Json document{
      {"owner", process_mark_text(record.owner)},
      {"committed", record.committed},
      {"registry_sha256", record.registry_sha256 ? Json(*record.registry_sha256) : Json(nullptr)},
      {"swap", record.swap ? swap_json(*record.swap) : Json(nullptr)},
      {"moves", std::move(moves)},
      {"created", record.created},
  };
  return to_compact_json(document);
}

std::optional<JournalRecord> parse_journal(std::string_view text) {
  // Nesting deeper than 8 levels or a repeated key in any object makes the text invalid.
  auto document = parse_json_strict(text, JsonLimits{.max_depth = 8, .reject_duplicate_keys = true});
  if (!document || !document->is_object()) return std::nullopt;
  const Json& value = *document;
  if (!value.contains("owner") || !value["owner"].is_string()) return std::nullopt;
  // The owner must be a string that parses as a process mark.
  auto owner = parse_process_mark(value["owner"].get<std::string>());
  if (!owner || !value.contains("committed") || !value["committed"].is_boolean()) return std::nullopt;
  JournalRecord record{
      .owner = *owner, .moves = {}, .committed = value["committed"], .registry_sha256 = {}, .swap = {}};
  // An absent or null digest both mean none, and any other non-string refuses the journal.
  if (value.contains("registry_sha256") && !value["registry_sha256"].is_null()) {
    if (!value["registry_sha256"].is_string()) return std::nullopt;
    record.registry_sha256 = value["registry_sha256"].get<std::string>();
  }
  if (value.contains("swap") && !value["swap"].is_null()) {
    record.swap = parse_swap(value["swap"]);
    if (!record.swap) return std::nullopt;
  }
  if (!value.contains("moves") || !value["moves"].is_array()) return std::nullopt;
  for (const Json& item : value["moves"]) {
    auto move = parse_move(item);
    if (!move) return std::nullopt;
    record.moves.push_back(std::move(*move));
  }
  // An absent "created" leaves the list empty, while a present one must be an array of strings.
  if (value.contains("created")) {
    if (!value["created"].is_array()) return std::nullopt;
    for (const Json& folder : value["created"]) {
      if (!folder.is_string()) return std::nullopt;
      record.created.push_back(folder.get<std::string>());
    }
  }
  return record;
}

std::string invalid_journal_text(const HeldDir& state) {
  return "Content journal is invalid: " + (state.path / kChangeJournalFile).string();
}

std::expected<std::optional<JournalRecord>, std::string> read_change_journal(const HeldDir& state) {
  // A missing journal is not an error: the result is an empty optional, meaning no change to
  // settle.
  auto kind = entry_kind_at(state.fd.get(), journal_name().c_str());
  if (!kind) return std::unexpected("Failed to read content journal: " + kind.error().text);
  if (*kind == EntryKind::Missing) return std::optional<JournalRecord>();
  auto file = open_file_for_reading(state.fd.get(), journal_name());
  if (!file) return std::unexpected("Failed to read content journal: " + file.error().text);
  // Reading one byte past the cap tells a journal of exactly the cap from a longer one. A longer
  // journal gets the same "invalid" answer as one that does not parse.
  auto text = read_up_to(file->get(), 0, kMaxJournalBytes + 1);
  if (!text) return std::unexpected("Failed to read content journal: " + text.error().text);
  auto record = text->size() <= kMaxJournalBytes ? parse_journal(*text) : std::nullopt;
  if (!record) return std::unexpected(invalid_journal_text(state));
  return record;
}

std::expected<void, std::string> remove_change_journal(const HeldDir& state) {
  // ENOENT is tolerated, so removing a journal that is already gone succeeds.
  if (::unlinkat(state.fd.get(), journal_name().c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected("Failed to remove content journal: " + os_error_text(errno));
  // A journal that came back after a power loss would undo a finished change.
  if (::fsync(state.fd.get()) != 0) return std::unexpected("Failed to remove content journal: " + os_error_text(errno));
  return {};
}

// Only the in-memory record is set up here; no file is written until the first save.
ChangeJournal::ChangeJournal(const ContentLock& lock)
    : lock_(lock),
      record_{.owner = this_process_mark(), .moves = {}, .committed = false, .registry_sha256 = {}, .swap = {}} {}

// A change that failed answers its own failure; a journal left behind is
// settled later (see settle_interrupted_change).
ChangeJournal::~ChangeJournal() { (void)end(); }

std::expected<void, std::string> ChangeJournal::end() {
  if (!written_) return {};
  // The flag is cleared before the removal, so a removal that fails here is not tried again by the
  // destructor.
  written_ = false;
  return remove_change_journal(lock_.state());
}

std::expected<void, std::string> ChangeJournal::plan(std::vector<JournalMove> moves, std::vector<std::string> created) {
  // An empty plan writes nothing, so a change that moves nothing leaves no journal.
  if (moves.empty() && created.empty()) return {};
  // Moves and folders are appended, so the journal keeps every call's entries in the order they
  // were planned.
  record_.moves.insert(record_.moves.end(), std::make_move_iterator(moves.begin()),
                       std::make_move_iterator(moves.end()));
  record_.created.insert(record_.created.end(), std::make_move_iterator(created.begin()),
                         std::make_move_iterator(created.end()));
  return save();
}

std::expected<void, std::string> ChangeJournal::record_swap(ModSetSwap swap) {
  record_.swap = std::move(swap);
  return save();
}

std::expected<void, std::string> ChangeJournal::mark_committed() {
  record_.committed = true;
  return save();
}

std::expected<void, std::string> ChangeJournal::write_registry(std::span<const ModpackRecord> records) {
  auto text = installed_modpacks_text(records);
  if (!text) return std::unexpected(std::move(text.error()));
  // The digest is taken over the exact text written below, and it is saved first. If that save
  // fails, the registry is not written.
  record_.registry_sha256 = net::digest_hex(net::DigestKind::Sha256, *text);
  if (auto saved = save(); !saved) return saved;
  return write_installed_modpacks_text(lock_.game(), *text);
}

std::expected<void, std::string> ChangeJournal::save() {
  // Before the write: one that failed at its last flush still left the file.
  written_ = true;
  // Each save rewrites the whole record, so the file on disk always holds one complete record
  // rather than a partial one.
  if (auto written = write_file_atomic_at(lock_.state().fd.get(), journal_name(), journal_text(record_)); !written)
    return write_failure(written.error().text);
  return {};
}

}  // namespace qv
