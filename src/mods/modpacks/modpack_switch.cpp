/*
 * Switches a modpack's owned jars between enabled and disabled names and keeps its record in step.
 * plan_renames checks every move before any is made, each source a regular file and each target
 * free with no link on either path, so a failed check leaves the disk untouched.
 * set_modpack_enabled then lists the moves in the journal, renames them in order, undoes the
 * finished ones in reverse on the first failure, and rewrites the record only after all succeeded.
 * restore_modpack_states calls it without a journal to return a range of records to a snapshot.
 */
#include "mods/modpacks/modpack_switch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vector>

#include "fs/dir_ops.h"
#include "mods/content_names.h"
#include "mods/content_path.h"
#include "mods/entry_info.h"
#include "mods/isolation/mod_jars.h"

namespace qv {
namespace {

// One owned jar to rename, at `position` of the record's files.
struct PlannedRename {
  std::size_t position;
  std::string new_path;
  HeldEntry source;
  HeldEntry target;
};

bool exists(const HeldEntry& entry) {
  if (!entry.dir.fd) return false;
  auto kind = entry_kind_at(entry.dir.fd.get(), entry.name.c_str());
  return kind && *kind != EntryKind::Missing;
}

std::expected<std::vector<PlannedRename>, std::string> plan_renames(const HeldDir& game_root,
                                                                    const ModpackRecord& record, bool enable) {
  std::vector<PlannedRename> plan;
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    const std::string& path = record.files[i];
    // Only jars in the state being left are moved: enabling moves disabled jars, disabling moves
    // enabled ones; other files keep their names.
    if (enable ? !is_disabled_jar_name(path) : !is_enabled_jar_name(path)) continue;
    // Disabling "mods/a.jar" gives "mods/a.jar.disabled"; enabling "mods/a.jar.disabled" gives
    // "mods/a.jar".
    std::string new_path = enable ? std::string(strip_disabled_suffixes(path)) : path + std::string(kDisabledSuffix);
    auto source = refuse_symlink_path(game_root, path);
    if (!source) return std::unexpected(source.error());
    // An owned jar that is gone is passed over, so the pack still switches.
    if (!source->dir.fd || entry_kind_at(source->dir.fd.get(), source->name.c_str()) != EntryKind::Regular) continue;
    auto target = refuse_symlink_path(game_root, new_path);
    if (!target) return std::unexpected(target.error());
    // Any entry at the target refuses the whole switch, before anything has moved.
    if (exists(*target))
      return std::unexpected("Cannot toggle modpack because the target already exists: " + new_path);
    plan.push_back(PlannedRename{i, std::move(new_path), std::move(*source), std::move(*target)});
  }
  return plan;
}

}  // namespace

std::expected<bool, std::string> set_modpack_enabled(const HeldDir& game_root, ModpackRecord& record, bool enable,
                                                     ChangeJournal* journal) {
  // Already in the asked state: answers false and touches nothing.
  if (record.enabled == enable) return false;
  auto plan = plan_renames(game_root, record, enable);
  if (!plan) return std::unexpected(plan.error());
  if (journal) {
    std::vector<JournalMove> moves;
    for (const PlannedRename& step : *plan)
      moves.push_back({record.files[step.position], step.new_path, false,
                       entry_inode(step.source.dir.fd.get(), step.source.name.c_str())});
    if (auto planned = journal->plan(std::move(moves)); !planned) return std::unexpected(planned.error());
  }

  for (std::size_t done = 0; done < plan->size(); ++done) {
    const PlannedRename& step = (*plan)[done];
    auto renamed =
        rename_noreplace(step.source.dir.fd.get(), step.source.name, step.target.dir.fd.get(), step.target.name);
    if (renamed) continue;
    // done-- > 0 walks from the last finished rename back to the first, so only completed renames
    // are undone; the undo results are discarded.
    while (done-- > 0) {
      const PlannedRename& undo = (*plan)[done];
      (void)rename_noreplace(undo.target.dir.fd.get(), undo.target.name, undo.source.dir.fd.get(), undo.source.name);
    }
    return std::unexpected(
        fmt::format("Failed to toggle modpack file {}: {}", step.source.path.string(), renamed.error().text));
  }

  // The record changes only after every rename succeeded, so on an error it is left as it was.
  for (const PlannedRename& step : *plan) {
    std::string& path = record.files[step.position];
    // The digest node is moved to the new key without copying the hash; a path without a digest is
    // only renamed.
    if (auto digest = record.file_hashes.extract(path)) {
      digest.key() = step.new_path;
      record.file_hashes.insert(std::move(digest));
    }
    path = step.new_path;
  }
  record.enabled = enable;
  return true;
}

std::vector<std::string> restore_modpack_states(const HeldDir& game_root, std::span<ModpackRecord> records,
                                                std::span<const ModpackRecord> snapshot, std::size_t count) {
  std::vector<std::string> notes;
  // Walks from count-1 down to 0, undoing the latest switch first; `records` and `snapshot` must
  // both hold at least `count` entries.
  for (std::size_t i = count; i-- > 0;) {
    // Only records whose state differs from the snapshot are switched.
    if (records[i].enabled == snapshot[i].enabled) continue;
    if (auto undone = set_modpack_enabled(game_root, records[i], snapshot[i].enabled); !undone)
      notes.push_back(undone.error());
  }
  return notes;
}

std::string with_rollback_notes(std::string failure, const std::vector<std::string>& notes) {
  if (notes.empty()) return failure;
  return fmt::format("{}; rollback failed: {}", failure, fmt::join(notes, "; "));
}

}  // namespace qv
