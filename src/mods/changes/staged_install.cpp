/*
 * Carries out a staged install as no-replace renames in the game directory and records each one in
 * a StagedJournal. The journal is then committed, which deletes the backups, or rolled back newest
 * first, which removes the new files and renames the backups home. staged_install_moves lists the
 * same renames ahead of time for the change journal. It builds each backup name from the same
 * stamp and index n as install_one, which keeps both in step.
 */
#include "mods/changes/staged_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "core/utf8.h"
#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "mods/changes/journal_names.h"
#include "mods/content_path.h"
#include "mods/entry_info.h"

namespace qv {
namespace {

// The folder holding `path`, walked from the game directory without following links.
Result<UniqueFd> open_parent(const HeldDir& root, const RelativePath& path) {
  // The parent path is built as "a/b/" from every part but the last. A path with a single part has
  // the game directory itself as its parent.
  std::string parent;
  for (std::size_t i = 0; i + 1 < path.parts().size(); ++i) parent += path.parts()[i].text() + "/";
  if (parent.empty()) {
    // Duplicating the descriptor gives the caller a handle of its own to the game root, closed by
    // the returned UniqueFd and marked close-on-exec.
    int fd = ::fcntl(root.fd.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(io_error(errno));
    return UniqueFd(fd);
  }
  return open_subdirectory(root.fd.get(), *RelativePath::parse(parent), false);
}

std::string joined(const std::vector<std::string>& notes) {
  std::string text;
  for (const auto& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

// One path of an install: the new file moved in, the old one (if any) kept as its backup.
std::expected<StagedChange, std::string> install_one(const HeldDir& game_root, const HeldDir& staging,
                                                     const std::string& relative, std::uint64_t stamp, std::size_t n) {
  auto staged = refuse_symlink_path(staging, relative);
  if (!staged) return std::unexpected(staged.error());
  // A staged path whose folder is absent, or that holds anything but a regular file, counts as
  // missing.
  if (!staged->dir.fd || entry_kind_at(staged->dir.fd.get(), staged->name.c_str()) != EntryKind::Regular)
    return std::unexpected("Staged modpack file is missing: " + relative);

  auto destination = refuse_symlink_path(game_root, relative, MissingFolders::Create);
  if (!destination) return std::unexpected(destination.error());
  const int folder = destination->dir.fd.get();
  const SafeName& name = destination->name;
  auto kind = entry_kind_at(folder, name.c_str());
  if (!kind) return std::unexpected(kind.error().text);

  std::optional<SafeName> backup;
  if (*kind != EntryKind::Missing) {
    // Only a non-folder, non-link entry is set aside. Replacing a folder or a link is refused
    // before anything moves.
    if (*kind == EntryKind::Directory || *kind == EntryKind::Symlink)
      return std::unexpected("Refusing to replace non-regular file: " + relative);
    if (!is_valid_utf8(name.text())) return std::unexpected("Invalid modpack filename: " + relative);
    backup = backup_name(name, stamp, n);
    if (!backup) return std::unexpected(fmt::format("Failed to preserve {}: {}", relative, os_error_text(ENAMETOOLONG)));
    // An entry already at the backup name stops the install rather than being reused, since a
    // rollback would rename whatever it holds into place.
    if (entry_kind_at(folder, backup->c_str()) != EntryKind::Missing)
      return std::unexpected(
          "Backup path already exists: " + (destination->dir.path / backup->text()).string());
    if (auto kept = rename_noreplace(folder, name, folder, *backup); !kept)
      return std::unexpected(fmt::format("Failed to preserve {}: {}", relative, kept.error().text));
  }
  // If placing the new file fails, the old file is renamed back from its backup here. This change
  // never enters the journal that abort_staged_install rolls back.
  if (auto moved = rename_noreplace(staged->dir.fd.get(), staged->name, folder, name); !moved) {
    if (backup) (void)rename_noreplace(folder, *backup, folder, name);
    return std::unexpected(fmt::format("Failed to commit {}: {}", relative, moved.error().text));
  }
  return StagedChange{*parse_content_path(relative), std::move(backup)};
}

}  // namespace

std::expected<StagedJournal, std::string> install_staged_files(const HeldDir& game_root, const HeldDir& staging,
                                                               std::span<const std::string> relative_paths,
                                                               std::uint64_t stamp) {
  // The journal takes its own duplicate of the game root, because it is later moved whole into
  // commit or rollback.
  auto root = duplicate_held(game_root);
  if (!root) return std::unexpected(root.error().text);
  StagedJournal journal{std::move(*root), {}};
  for (std::size_t n = 0; n < relative_paths.size(); ++n) {
    auto change = install_one(journal.game_root, staging, relative_paths[n], stamp, n);
    // A failed path rolls back every earlier path of this call, newest first, and returns the
    // failure text with any rollback notes appended.
    if (!change) return std::unexpected(abort_staged_install(change.error(), std::move(journal)));
    journal.changes.push_back(std::move(*change));
  }
  return journal;
}

std::vector<JournalMove> staged_install_moves(const HeldDir& staging, std::string_view staging_path,
                                              std::span<const std::string> relative_paths, std::uint64_t stamp,
                                              const std::map<std::string, std::string>& sha512) {
  std::vector<JournalMove> moves;
  for (std::size_t n = 0; n < relative_paths.size(); ++n) {
    const std::string& relative = relative_paths[n];
    const auto path = parse_content_path(relative);
    if (!path) continue;
    // A backup move is listed for every path, whether or not a file stands there yet. When
    // settling, a discard move whose hidden name holds no regular file is skipped. A name too long
    // for a backup is left out, and install_one fails on that path.
    if (const auto backup = backup_name(path->parts().back(), stamp, n))
      moves.push_back({relative, (path->parent() / *backup).text(), true});
    auto staged = refuse_symlink_path(staging, relative);
    // The size is read from the staged file before it moves and is paired with the digest recorded
    // at staging. Without both, the move carries no PlacedBytes.
    const auto info = staged && staged->dir.fd ? inspect_entry(staged->dir.fd.get(), staged->name.c_str())
                                               : std::nullopt;
    const auto digest = sha512.find(relative);
    std::optional<PlacedBytes> placed;
    if (info && info->kind == EntryKind::Regular && digest != sha512.end())
      placed = PlacedBytes{info->size, digest->second};
    // The source is named relative to the game directory: with staging_path "S/files" and path
    // "mods/a.jar", it becomes "S/files/mods/a.jar".
    moves.push_back({fmt::format("{}/{}", staging_path, relative), relative, false, std::nullopt, std::move(placed)});
  }
  return moves;
}

std::expected<void, std::string> commit_staged_install(StagedJournal journal) {
  std::vector<std::string> notes;
  for (const auto& change : journal.changes) {
    if (!change.backup) continue;
    const auto backup_path = (journal.game_root.path / change.target.text()).parent_path() / change.backup->text();
    auto folder = open_parent(journal.game_root, change.target);
    // Every backup is tried even after a failure, so one stuck file does not keep the others from
    // being deleted.
    if (!folder) {
      notes.push_back(fmt::format("failed to remove {}: {}", backup_path.string(), folder.error().text));
    } else if (::unlinkat(folder->get(), change.backup->c_str(), 0) != 0) {
      notes.push_back(fmt::format("failed to remove {}: {}", backup_path.string(), os_error_text(errno)));
    }
  }
  if (!notes.empty()) return std::unexpected("Commit completed, but backup cleanup failed: " + joined(notes));
  return {};
}

std::expected<void, std::string> rollback_staged_install(StagedJournal journal) {
  std::vector<std::string> notes;
  for (auto change = journal.changes.rbegin(); change != journal.changes.rend(); ++change) {
    const auto target_path = journal.game_root.path / change->target.text();
    const SafeName& name = change->target.parts().back();
    auto folder = open_parent(journal.game_root, change->target);
    if (folder) {
      auto kind = entry_kind_at(folder->get(), name.c_str());
      // Any entry present at the target is unlinked. A missing target goes straight to restoring
      // the backup.
      if (kind && *kind != EntryKind::Missing && ::unlinkat(folder->get(), name.c_str(), 0) != 0) {
        // The new file is still there, so the old one stays in its backup.
        notes.push_back(fmt::format("failed to remove {}: {}", target_path.string(), os_error_text(errno)));
        continue;
      }
    }
    if (!change->backup) continue;
    const auto backup_path = target_path.parent_path() / change->backup->text();
    auto restored = folder ? rename_noreplace(folder->get(), *change->backup, folder->get(), name)
                           : Result<void>(fail(folder.error()));
    if (!restored)
      notes.push_back(
          fmt::format("failed to restore {} from {}: {}", target_path.string(), backup_path.string(), restored.error().text));
  }
  if (!notes.empty()) return std::unexpected(joined(notes));
  return {};
}

std::expected<void, std::string> remove_created_folders(const HeldDir& game_root, std::span<const std::string> folders) {
  std::vector<std::string> notes;
  for (const std::string& folder : folders) {
    auto entry = refuse_symlink_path(game_root, folder);
    if (!entry) {
      notes.push_back(entry.error());
    } else if (entry->dir.fd) {
      // Only failures are noted. An entry with no open folder descriptor is passed over without a
      // note.
      if (auto removed = remove_empty_folders_at(entry->dir.fd.get(), entry->name.c_str()); !removed)
        notes.push_back(fmt::format("failed to remove {}: {}", entry->path.string(), removed.error().text));
    }
  }
  if (!notes.empty()) return std::unexpected(joined(notes));
  return {};
}

std::string abort_staged_install(std::string failure, StagedJournal journal) {
  auto rolled_back = rollback_staged_install(std::move(journal));
  if (rolled_back) return failure;
  return fmt::format("{}; rollback failed: {}", failure, rolled_back.error());
}

}  // namespace qv
