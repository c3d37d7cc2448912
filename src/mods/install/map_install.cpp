/*
 * Downloads a world package through install_downloaded_archive and installs its worlds under
 * "saves" in one of two layouts, chosen by whether any file entry lies below "overrides/saves/".
 * The overrides path stages every file in a hidden scratch folder, hashes each with SHA-512 and
 * syncs them. Under the content lock it then checks again that no world exists, and moves the
 * files in through a change journal that also lists the world folders the moves create. The plain
 * path roots one world at the first level.dat, builds it in staging, and moves it into "saves"
 * with a single rename that replaces nothing. Both paths make the download's ScratchGuard watch
 * their staging folder, so it goes once the guard is dropped.
 */
#include "mods/install/map_install.h"

#include <fmt/format.h>
#include <map>
#include <set>
#include <vector>

#include "fs/dir_ops.h"
#include "mods/changes/change_journal.h"
#include "mods/changes/staged_install.h"
#include "mods/content_names.h"
#include "mods/content_path.h"
#include "mods/install/archive_extract.h"
#include "mods/install/archive_install.h"
#include "mods/install/content_install_lock.h"
#include "mods/install/install_scratch.h"
#include "mods/temp_names.h"

namespace qv {
namespace {

// The trailing slash matters: has_overrides_layout tests raw names with it, and a lone folder
// entry "overrides/saves/" ends with '/' and does not count.
constexpr std::string_view kOverridesSaves = "overrides/saves/";

using Parts = std::vector<std::string>;

// The '/'-separated parts of a name, without empty parts and without "."
// parts after the first.
Parts split_parts(std::string_view name) {
  Parts parts;
  std::size_t start = 0;
  // The loop runs while start <= size, so a trailing '/' yields one last empty part, which is
  // dropped. For example, "a//./b/" gives {"a","b"}, while "./a" keeps its leading "." and gives
  // {".","a"}.
  while (start <= name.size()) {
    // When find returns npos it is clamped to the size, so the last part runs to the end of the
    // name.
    const auto end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && !(part == "." && !parts.empty())) parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string join_parts(Parts::const_iterator begin, Parts::const_iterator end) {
  std::string joined;
  for (auto it = begin; it != end; ++it) joined += (joined.empty() ? "" : "/") + *it;
  return joined;
}

// Parts are compared whole, so "overrides/savesX/w/f" does not match {"overrides","saves"}.
bool starts_with_parts(const Parts& parts, const Parts& prefix) {
  return parts.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
}

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

std::string link_refusal(const archive::ZipEntry& entry) {
  return fmt::format("Map package contains a symbolic link: {}", entry.name);
}

// The archive index of a staged file, and its key below the game root ("saves/<world>/..."), which
// names it in the staging folder, the journal and the install.
struct StagedEntry {
  std::size_t index;
  std::string key;
};

// A map install after its download: the archive, the game directory held,
// its "saves" folder held.
struct MapPackage {
  // Every member is a reference into install_worlds' locals or the downloaded archive, so a
  // package must not outlive that call.
  const ContentOperation& operation;
  const GameDir& game;
  const archive::ZipArchive& archive;
  const HeldDir& game_root;
  const HeldDir& saves;
  // The download's guard; an install makes it watch its staging folder, which is then removed on
  // any exit.
  ScratchGuard& staging_guard;
};

// The failure of an undone install, once the world folders it made are gone.
std::string without_created_worlds(std::string failure, const HeldDir& game_root,
                                   const std::vector<std::string>& created) {
  // If removing the folders fails too, both texts are joined, so the caller sees that rollback
  // failed as well.
  auto removed = remove_created_folders(game_root, created);
  if (removed) return failure;
  return fmt::format("{}; rollback failed: {}", failure, removed.error());
}

// A world of the package must not meet one already in "saves".
std::expected<void, std::string> refuse_existing_world(const HeldDir& saves, const std::string& world) {
  auto existing = refuse_symlink_path(saves, world);
  if (!existing) return refuse(std::move(existing.error()));
  // When the resolved folder has no descriptor, nothing exists there and the check passes; any
  // entry kind but Missing, a file or link included, blocks the world.
  if (existing->dir.fd && entry_kind_at(existing->dir.fd.get(), existing->name.c_str()) != EntryKind::Missing)
    return refuse(fmt::format("Refusing to merge map into existing world: {}", world));
  return {};
}

bool has_overrides_layout(const archive::ZipArchive& archive) {
  // Only file entries count, and the raw entry name is tested, not the enclosed one.
  for (const auto& entry : archive.entries())
    if (entry.name.starts_with(kOverridesSaves) && !entry.name.ends_with('/')) return true;
  return false;
}

// Worlds below "overrides/saves/": checked whole, staged, moved in as one journal.
std::expected<void, std::string> install_overrides_layout(const MapPackage& package) {
  // One stamp names the staging folder and is also passed to staged_install_moves and
  // install_staged_files.
  const std::uint64_t stamp = nanosecond_stamp();
  const SafeName staging_name = scratch_staging_name(ScratchKind::Map, stamp);
  auto staging = make_scratch_dir(package.game_root, staging_name);
  if (!staging) return refuse("Failed to create map staging folder: " + staging.error().text);
  package.staging_guard.watch(staging_name);
  auto files = make_scratch_dir(*staging, *SafeName::parse("files"));
  if (!files) return refuse(files.error().text);

  const Parts overrides_saves = {"overrides", "saves"};
  std::vector<StagedEntry> staged;
  std::set<std::string> keys;
  std::set<std::string> worlds;
  bool has_level_dat = false;
  const auto& entries = package.archive.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto safe_name = entries[i].enclosed_name();
    // Folders, and entries without an enclosed name, are skipped; so are files outside
    // "overrides/saves", without refusal.
    if (entries[i].is_directory() || !safe_name) continue;
    const Parts parts = split_parts(*safe_name);
    if (!starts_with_parts(parts, overrides_saves)) continue;
    const Parts rest(parts.begin() + 2, parts.end());
    // A file right in "saves" has no world: "overrides/saves/level.dat" gives rest {"level.dat"}
    // and is refused.
    if (rest.size() < 2) return refuse("Map package files must be inside a world folder");
    if (entries[i].is_symlink()) return refuse(link_refusal(entries[i]));
    // A level.dat at any depth of any world satisfies the check below.
    if (rest.back() == "level.dat") has_level_dat = true;
    const std::string& world = rest.front();
    if (world == "." || world == "..") return refuse("Invalid world folder in map package");
    // This runs for each file, before anything is extracted, so a clash refuses the package before
    // a byte is written.
    if (auto fresh = refuse_existing_world(package.saves, world); !fresh) return fresh;
    worlds.insert(world);
    std::string key = "saves/" + join_parts(rest.begin(), rest.end());
    // Keys are rebuilt from the split parts, so "overrides/saves/w//a" and "overrides/saves/w/a"
    // both give "saves/w/a" and clash.
    if (!keys.insert(key).second) return refuse(fmt::format("Map package contains a duplicate file: {}", key));
    staged.push_back({i, std::move(key)});
  }
  if (staged.empty()) return refuse("Map package contains no world files");
  if (!has_level_dat) return refuse("Map package does not contain a level.dat file");

  std::uint64_t total = 0;
  std::vector<std::string> paths;
  // What each file holds, hashed as it is written: settling a killed install
  // takes back only files that still hold it.
  std::map<std::string, std::string> sha512;
  for (const auto& [index, key] : staged) {
    net::Digest digest(net::DigestKind::Sha512);
    if (auto copied = extract_entry_to(package.archive, index, *files, key, total, &digest); !copied)
      return refuse(std::move(copied.error()));
    sha512[key] = digest.hex();
    paths.push_back(key);
  }
  // The sync happens before the lock is taken, so the locked part only rechecks and moves.
  if (auto synced = sync_staged_files(*files, paths); !synced) return synced;

  // Another install may have made one of the worlds while this one extracted.
  auto lock = lock_content_for_install(package.operation, "extract", package.game);
  if (!lock) return refuse(std::move(lock.error()));
  for (const std::string& world : worlds)
    if (auto fresh = refuse_existing_world(package.saves, world); !fresh) return fresh;
  // The worlds' folders are made by the moves: undone, the install takes them
  // away again, so that it can run once more.
  std::vector<std::string> created;
  // These "saves/<world>" folders go into the journal's plan next to the moves, so settling an
  // undone install also removes them.
  for (const std::string& world : worlds) created.push_back("saves/" + world);
  // The plan is recorded before any move. If placing fails, the created folders are removed. If
  // marking committed fails, the placement is aborted first and then the folders go. Once
  // committed, a commit failure is returned as is.
  ChangeJournal journal(*lock);
  if (auto planned = journal.plan(staged_install_moves(*files, staging_name.text() + "/files", paths, stamp, sha512),
                                  created);
      !planned)
    return planned;
  auto placed = install_staged_files(package.game_root, *files, paths, stamp);
  if (!placed) return refuse(without_created_worlds(std::move(placed.error()), package.game_root, created));
  if (auto committed = journal.mark_committed(); !committed)
    return refuse(without_created_worlds(abort_staged_install(std::move(committed.error()), std::move(*placed)),
                                         package.game_root, created));
  if (auto committed = commit_staged_install(std::move(*placed)); !committed) return committed;
  return journal.end();
}

// One world rooted at the first "level.dat": built whole in the staging
// folder, then moved into "saves" by one rename that replaces nothing.
std::expected<void, std::string> install_plain_layout(const MapPackage& package, const SafeName& filename) {
  const auto& entries = package.archive.entries();
  std::optional<Parts> root;
  // The first entry in archive order whose last part is "level.dat" wins: "MyWorld/level.dat"
  // gives root {"MyWorld"}, and "level.dat" gives an empty root.
  for (const auto& entry : entries) {
    const Parts parts = split_parts(normalize_separators(entry.name));
    if (!parts.empty() && parts.back() == "level.dat") {
      root = Parts(parts.begin(), parts.end() - 1);
      break;
    }
  }
  if (!root) return refuse("Map archive does not contain level.dat");
  // The package's file name, with its ".zip" and then ".mrpack" endings stripped and then
  // sanitized, names a world that has no folder of its own in the archive.
  const std::string fallback = sanitize_world_name(
      strip_repeated_suffix(strip_repeated_suffix(filename.text(), ".zip"), ".mrpack"));
  const std::string world = root->empty() ? fallback : root->back();
  auto target = refuse_symlink_path(package.saves, world);
  if (!target) return refuse(std::move(target.error()));
  // This early check refuses a clash before any staging; the rename below also refuses one that
  // appears later.
  if (target->dir.fd && entry_kind_at(target->dir.fd.get(), target->name.c_str()) != EntryKind::Missing)
    return refuse(fmt::format("A world named '{}' already exists", world));

  const SafeName staging_name = scratch_staging_name(ScratchKind::Map, nanosecond_stamp());
  auto staging = make_scratch_dir(package.game_root, staging_name);
  if (!staging) return refuse("Failed to create map staging folder: " + staging.error().text);
  package.staging_guard.watch(staging_name);
  // The world is built in "world" inside the staging folder, so the final move is one rename of a
  // whole folder.
  const SafeName world_folder = *SafeName::parse("world");
  auto built = make_scratch_dir(*staging, world_folder);
  if (!built) return refuse(built.error().text);

  std::set<std::string> seen;
  std::vector<std::string> extracted;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto safe_name = entries[i].enclosed_name();
    if (!safe_name || entries[i].is_directory()) continue;
    const std::string name = normalize_separators(*safe_name);
    std::string rel;
    if (!root->empty()) {
      const Parts parts = split_parts(name);
      // With root {"pack","MyWorld"}, "pack/MyWorld/region/r.0.0.mca" becomes "region/r.0.0.mca",
      // and "pack/readme.txt" is skipped.
      if (!starts_with_parts(parts, *root)) continue;
      rel = join_parts(parts.begin() + static_cast<std::ptrdiff_t>(root->size()), parts.end());
    } else {
      // With an empty root, a leading "saves/" is cut off (6 characters); the name is not split,
      // so no other part is removed.
      rel = name.starts_with("saves/") ? name.substr(6) : name;
    }
    // Paths that fail the content check are skipped, not refused.
    if (!is_safe_content_path(rel)) continue;
    if (entries[i].is_symlink()) return refuse(link_refusal(entries[i]));
    if (!seen.insert(rel).second) return refuse(fmt::format("Map archive contains a duplicate file: {}", rel));
    if (auto copied = extract_entry_to(package.archive, i, *built, rel, total); !copied)
      return refuse(std::move(copied.error()));
    extracted.push_back(std::move(rel));
  }
  // The first level.dat may have been a folder or an entry that was skipped, so a regular
  // level.dat at the world's top is checked for here.
  if (entry_kind_at(built->fd.get(), "level.dat") != EntryKind::Regular)
    return refuse("Map archive did not produce a root level.dat");
  if (auto synced = sync_staged_files(*built, extracted); !synced) return synced;
  auto lock = lock_content_for_install(package.operation, "extract", package.game);
  if (!lock) return refuse(std::move(lock.error()));
  // The rename does not replace: if another install made the world while this one extracted, it
  // fails instead of merging. The empty staging folder stays for the guard.
  if (auto moved = rename_noreplace(staging->fd.get(), world_folder, target->dir.fd.get(), target->name); !moved)
    return refuse(fmt::format("Failed to finalize world '{}': {}", world, moved.error().text));
  return {};
}

// The downloaded package's worlds moved into "saves".
std::expected<void, std::string> install_worlds(const ContentOperation& operation, const GameDir& game,
                                                const SafeName& filename, const DownloadedArchive& downloaded) {
  // The place of "saves" is checked by refuse_symlink_path before game.open_dir is asked to create
  // it.
  auto saves_entry = refuse_symlink_path(downloaded.game_root, "saves");
  if (!saves_entry) return refuse(std::move(saves_entry.error()));
  auto saves_fd = game.open_dir(*RelativePath::parse("saves"), true);
  if (!saves_fd) return refuse("Failed to create saves directory: " + saves_fd.error().text);
  // The checked path is paired with the descriptor that open_dir returned.
  const HeldDir saves{saves_entry->path, std::move(*saves_fd)};

  const MapPackage package{operation, game, downloaded.archive, downloaded.game_root, saves, downloaded.staging_guard};
  auto installed = has_overrides_layout(downloaded.archive) ? install_overrides_layout(package)
                                                            : install_plain_layout(package, filename);
  if (!installed) return installed;
  // The "done" stage is emitted only after a successful install.
  emit_content_install_stage(operation, "done", "Карта установлена");
  return {};
}

}  // namespace

std::expected<void, std::string> install_map_package(const ContentOperation& operation, const net::HttpClient& client,
                                                     const net::Url& url, const GameDir& game,
                                                     const SafeName& filename) {
  // The scratch kind and the progress texts used by the shared download-and-open steps; the lambda
  // runs only once the archive has been downloaded and opened.
  const ArchiveInstallLabels labels{ScratchKind::Map, "Скачивание карты", "Проверка и распаковка карты",
                                    "Failed to open map archive: "};
  return install_downloaded_archive(operation, client, url, game, filename, labels,
                                    [&](const DownloadedArchive& downloaded) {
                                      return install_worlds(operation, game, filename, downloaded);
                                    });
}

}  // namespace qv
