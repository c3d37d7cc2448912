/*
 * Removes one installed modpack and deletes the files it placed that are still unchanged.
 * unchanged_owned_files picks the files by digest, skipping any path another record lists;
 * deletion_moves lists their renames for the change journal before stage_deletions moves each file
 * to a hidden deletion name beside it. The registry without the record is written while the files
 * are only staged, so a failed write can still hand them back through abort_staged_install; after
 * that commit_staged_install runs and the journal is ended. deletion_moves and stage_deletions
 * must be given the same batch and the same file list, because both derive each name from the
 * file's index.
 */
#include "mods/modpacks/modpack_removal.h"

#include <cerrno>
#include <fmt/format.h>
#include <set>
#include <unordered_set>

#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "mods/changes/change_journal.h"
#include "mods/changes/journal_names.h"
#include "mods/changes/staged_install.h"
#include "mods/content_names.h"
#include "mods/content_path.h"
#include "mods/file_hash.h"

namespace qv {
namespace {

// One owned file found unchanged, with its path below the game directory.
struct OwnedFile {
  HeldEntry entry;
  RelativePath relative;
};

// The path the file has after a switch since the install: one ".disabled"
// less, or one more.
std::string other_form(std::string_view path) {
  if (path.ends_with(kDisabledSuffix)) return std::string(path.substr(0, path.size() - kDisabledSuffix.size()));
  return std::string(path) + std::string(kDisabledSuffix);
}

std::expected<std::vector<OwnedFile>, std::string> unchanged_owned_files(const HeldDir& game_root,
                                                                         const ModpackRecord& record,
                                                                         std::span<const ModpackRecord> others) {
  // The views point into the strings of `others`, which outlive this call.
  std::unordered_set<std::string_view> owned_elsewhere;
  for (const auto& other : others) owned_elsewhere.insert(other.files.begin(), other.files.end());
  std::vector<OwnedFile> found;
  std::set<std::string, std::less<>> listed;
  for (const auto& path : record.files) {
    auto recorded = record.file_hashes.find(path);
    // A path without a recorded digest cannot be shown unchanged, so it is never deleted.
    if (recorded == record.file_hashes.end()) continue;
    // Both the listed name and its other jar state are tried, each skipped if another record lists
    // it; e.g. "mods/a.jar" also tries "mods/a.jar.disabled".
    for (const std::string& candidate : {path, other_form(path)}) {
      if (owned_elsewhere.contains(candidate)) continue;
      // A link on the way stops the whole removal with an error instead of skipping the file.
      auto entry = refuse_symlink_path(game_root, candidate);
      if (!entry) return std::unexpected(entry.error());
      // A missing parent folder (no descriptor) or anything other than a regular file is passed
      // over.
      if (!entry->dir.fd || entry_kind_at(entry->dir.fd.get(), entry->name.c_str()) != EntryKind::Regular) continue;
      // Two paths of the record can lead to one file (both jar states listed).
      RelativePath relative = *parse_content_path(candidate);
      if (listed.contains(relative.text())) continue;
      auto digest = sha512_file_hex(entry->dir, entry->name);
      if (!digest) return std::unexpected(digest.error());
      // A file whose digest differs was changed since the install and stays in place.
      if (!same_digest(*digest, recorded->second)) continue;
      // Marked as listed only once it matched, so the same file reached by a second path is hashed
      // again only if the first try did not match.
      listed.insert(relative.text());
      found.push_back(OwnedFile{std::move(*entry), std::move(relative)});
    }
  }
  return found;
}

// The renames of stage_deletions, as the change journal lists them first.
std::vector<JournalMove> deletion_moves(const std::vector<OwnedFile>& files, const std::string& batch) {
  std::vector<JournalMove> moves;
  // n counts every file, including any whose name cannot be made, so the moves use the same
  // indices as stage_deletions, which refuses such a file.
  for (std::size_t n = 0; n < files.size(); ++n)
    if (const auto staged = deletion_name(files[n].entry.name, batch, n))
      moves.push_back({files[n].relative.text(), (files[n].relative.parent() / *staged).text(), true});
  return moves;
}

// Moves each file to its hidden deletion name beside it; on a failure the
// files moved so far are put back.
std::expected<StagedJournal, std::string> stage_deletions(const HeldDir& game_root, std::vector<OwnedFile>& files,
                                                          const std::string& batch) {
  // The journal gets its own descriptor for the game root, independent of the caller's.
  auto root = duplicate_held(game_root);
  if (!root) return std::unexpected("Failed to inspect game directory: " + root.error().text);
  StagedJournal journal{std::move(*root), {}};
  for (std::size_t n = 0; n < files.size(); ++n) {
    const HeldEntry& file = files[n].entry;
    const int folder = file.dir.fd.get();
    auto staged = deletion_name(file.name, batch, n);
    std::string failure;
    if (!staged) {
      failure = fmt::format("Failed to stage owned modpack file {} for deletion: {}", file.path.string(),
                            os_error_text(ENAMETOOLONG));
    } else if (entry_kind_at(folder, staged->c_str()) != EntryKind::Missing) {
      failure = "Deletion staging path already exists: " + (file.path.parent_path() / staged->text()).string();
    } else if (auto moved = rename_noreplace(folder, file.name, folder, *staged); !moved) {
      failure = fmt::format("Failed to stage owned modpack file {} for deletion: {}", file.path.string(),
                            moved.error().text);
    }
    // The journal holds only the moves made so far, so abort_staged_install puts back just those
    // files.
    if (!failure.empty()) return std::unexpected(abort_staged_install(std::move(failure), std::move(journal)));
    // Recorded only after the rename succeeded.
    journal.changes.push_back(StagedChange{files[n].relative, std::move(*staged)});
  }
  return journal;
}

}  // namespace

std::expected<void, std::string> delete_installed_modpack(const ContentLock& lock, std::vector<ModpackRecord> records,
                                                          std::size_t index) {
  // The record is taken out before the erase; `index` must be within `records`, which is not
  // checked here.
  const ModpackRecord record = std::move(records[index]);
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(index));

  // The records left after the erase are the ones whose listed files must be kept.
  auto files = unchanged_owned_files(lock.root(), record, records);
  if (!files) return std::unexpected(files.error());
  const std::string batch = random_uuid();
  ChangeJournal journal(lock);
  // The journal lists the moves before the first rename is made.
  if (auto planned = journal.plan(deletion_moves(*files, batch)); !planned) return planned;
  auto staged = stage_deletions(lock.root(), *files, batch);
  if (!staged) return std::unexpected(staged.error());
  // The registry is written while the files are only staged, so a failed write puts them back.
  if (auto written = journal.write_registry(records); !written)
    return std::unexpected(abort_staged_install(written.error(), std::move(*staged)));
  if (auto committed = commit_staged_install(std::move(*staged)); !committed) return committed;
  return journal.end();
}

}  // namespace qv
