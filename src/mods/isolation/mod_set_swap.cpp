/*
 * Holds the steps a per-version mod-set swap shares with the recovery of a killed swap: naming the
 * sync folder, reading and atomically replacing the active-version marker, storing jar files into
 * a set, proving a journaled swap is this launcher's, and finishing it. finish_mod_set_swap chains
 * the others in a fixed order. It first clears half-made copies, then stores the "rollback" copy
 * of "mods" into the store set through store_mod_jars. Next it removes from "mods" only the jars
 * whose bytes match the digests just stored, and adds the target set's enabled jars. It then
 * writes the marker and removes the sync folder last, because the presence of that folder is what
 * marks the swap as unfinished.
 */
#include "mods/isolation/mod_set_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "core/unicode_text.h"
#include "core/utf8.h"
#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "mods/bounded_read.h"
#include "mods/content_dir.h"
#include "mods/content_names.h"
#include "mods/file_hash.h"
#include "mods/install/install_scratch.h"
#include "mods/isolation/mod_jars.h"
#include "mods/isolation/verified_copy.h"
#include "version/validate.h"

namespace qv {
namespace {

// Shared by the current owner-mark name and the older pid-based name, both accepted by
// prove_mod_set_swap.
constexpr std::string_view kSyncPrefix = ".quorvane-mod-sync-";
// A version id is at most 64 bytes; a marker far beyond that is no marker.
constexpr std::size_t kMaxMarkerBytes = 4096;

// Dereferences the parse unchecked, so it is only for names known to be valid: constants and names
// built from them with a numeric stamp.
SafeName name_of(std::string_view checked) { return *SafeName::parse(checked); }

// With stamp 42 this gives ".active_version.42.tmp", which remove_stale_copies also recognises as
// a stale copy at stamp 42.
SafeName marker_temp_name(std::uint64_t stamp) { return name_of(fmt::format("{}.{}.tmp", kModSetMarker, stamp)); }

// The folder `name` of `parent`, created when missing, held.
std::expected<HeldDir, std::string> ensure_folder(const HeldDir& parent, const SafeName& name) {
  return ensure_content_dir(parent, std::span(&name, 1));
}

// The "rollback" folder of the sync folder `sync`, held.
Result<HeldDir> open_rollback(const HeldDir& game_root, const SafeName& sync) {
  auto fd = open_subdirectory(game_root.fd.get(), *RelativePath::parse(sync.text() + "/rollback"), false);
  if (!fd) return fail(fd.error());
  return HeldDir{game_root.path / sync.text() / "rollback", std::move(*fd)};
}

}  // namespace

std::string mod_sync_folder_name(const ProcessMark& owner, std::uint64_t stamp) {
  return fmt::format("{}{}", kSyncPrefix, scratch_stamp(owner, stamp));
}

std::optional<std::string> read_mod_set_marker(const HeldDir& mods) {
  auto file = open_file_for_reading(mods.fd.get(), name_of(kModSetMarker));
  if (!file) return std::nullopt;
  // A result longer than kMaxMarkerBytes is treated like an unreadable marker: no version.
  auto bytes = read_up_to(file->get(), kMaxMarkerBytes, kMaxMarkerBytes + 1);
  if (!bytes || bytes->size() > kMaxMarkerBytes || !is_valid_utf8(*bytes)) return std::nullopt;
  // Surrounding white space is dropped, so a marker holding an id followed by a newline still
  // reads as that id.
  std::string_view id = trim_unicode_white_space(*bytes);
  if (!validate_version_id(id)) return std::nullopt;
  return std::string(id);
}

Result<void> write_mod_set_marker(const HeldDir& mods, std::string_view id, std::uint64_t stamp) {
  const SafeName temp = marker_temp_name(stamp);
  // The exclusive create fails if a temporary file with this stamp is already there;
  // finish_mod_set_swap unlinks such a leftover first.
  auto file = create_file_exclusive(mods.fd.get(), temp);
  if (!file) return fail(file.error());
  Result<void> written = write_all(file->get(), id);
  // The data is synced before the rename, so the renamed marker cannot be left empty by a crash.
  if (written && ::fsync(file->get()) != 0) written = fail(io_error(errno));
  // The descriptor is released before close so that it is not closed a second time, and a close
  // error still fails the write.
  if (written && ::close(file->release()) != 0) written = fail(io_error(errno));
  if (written && ::renameat(mods.fd.get(), temp.c_str(), mods.fd.get(), kModSetMarker.data()) != 0)
    written = fail(io_error(errno));
  // On any failure the temporary file is removed and the old marker stays in place.
  if (!written) ::unlinkat(mods.fd.get(), temp.c_str(), 0);
  return written;
}

std::expected<JarDigests, std::string> store_mod_jars(const HeldDir& source, const HeldDir& store) {
  auto jars = list_jar_files(source, true);
  if (!jars) return std::unexpected(jars.error().io_text);
  JarDigests stored;
  for (const auto& jar : *jars) {
    // Unlike add_mod_verified, this replaces a store file of the same name whose bytes differ.
    auto digest = copy_mod_verified(source, jar, store, jar);
    if (!digest) return std::unexpected(digest.error());
    stored.emplace(jar.text(), std::move(*digest));
    const std::string_view name = jar.text();
    // The twin is the other state of the same name: "x.jar" pairs with "x.jar.disabled", and the
    // other way round.
    auto twin =
        SafeName::parse(is_disabled_jar_name(name) ? std::string(name.substr(0, name.size() - kDisabledSuffix.size()))
                                                   : std::string(name) + std::string(kDisabledSuffix));
    // A twin that the source holds as well is the player's own file, stored
    // just now or in a moment: both states stay in the set.
    if (!twin || std::ranges::find(*jars, *twin) != jars->end()) continue;
    auto kind = entry_kind_at(store.fd.get(), twin->c_str());
    if (kind && *kind == EntryKind::Missing) continue;
    std::string reason = kind ? std::string() : kind.error().text;
    // An unlink without AT_REMOVEDIR fails on a folder, so a folder under the twin's name ends the
    // store with an error. Jars stored before that point stay.
    if (kind && ::unlinkat(store.fd.get(), twin->c_str(), 0) != 0) reason = os_error_text(errno);
    if (!reason.empty())
      return std::unexpected(
          fmt::format("Failed to remove stale mod state {}: {}", (store.path / twin->text()).string(), reason));
  }
  return stored;
}

std::optional<OwnModSetSwap> prove_mod_set_swap(const HeldDir& game_root, const ProcessMark& owner,
                                                const ModSetSwap& swap) {
  // Accepts the name this owner would give at this stamp, or the older pid-stamp form.
  const bool owners_name = swap.sync == mod_sync_folder_name(owner, swap.stamp) ||
                           swap.sync == fmt::format("{}{}-{}", kSyncPrefix, owner.process, swap.stamp);
  auto sync = SafeName::parse(swap.sync);
  auto version = validate_version_id(swap.version);
  auto store = validate_version_id(swap.store);
  if (!owners_name || !sync || !version || !store) return std::nullopt;
  OwnModSetSwap own{std::move(*sync), std::move(*version), std::move(*store), swap.stamp, swap.staged};
  // An unstaged swap, or a staged one with no recorded rollback, is returned without looking at
  // the disk.
  if (!swap.staged || !swap.rollback) return own;
  auto sync_kind = entry_kind_at(game_root.fd.get(), own.sync.c_str());
  if (!sync_kind) return std::nullopt;
  // A missing sync folder means the swap already ended, so there is nothing left to prove.
  if (*sync_kind == EntryKind::Missing) return own;

  auto rollback = open_rollback(game_root, own.sync);
  if (!rollback) return std::nullopt;
  auto jars = list_jar_files(*rollback, true);
  // The counts must be equal and every listed jar must be recorded, so "rollback" holds no extra
  // jar and lacks none. Folders and links in it are not counted.
  if (!jars || jars->size() != swap.rollback->size()) return std::nullopt;
  for (const auto& jar : *jars) {
    const auto recorded = swap.rollback->find(jar.text());
    if (recorded == swap.rollback->end()) return std::nullopt;
    auto digest = sha512_file_hex(*rollback, jar);
    if (!digest || *digest != recorded->second) return std::nullopt;
  }
  return own;
}

std::expected<void, std::string> finish_mod_set_swap(const HeldDir& game_root, const OwnModSetSwap& swap) {
  auto sync_kind = entry_kind_at(game_root.fd.get(), swap.sync.c_str());
  if (!sync_kind) return std::unexpected(sync_kind.error().text);
  // Removed last: without it the swap had ended.
  if (*sync_kind == EntryKind::Missing) return {};
  if (swap.staged) {
    // ensure_folder creates any folder that is missing, so a player who deleted "mods" or a set
    // folder does not block the finish.
    auto mods = ensure_folder(game_root, name_of("mods"));
    if (!mods) return std::unexpected(mods.error());
    auto sets = ensure_folder(game_root, name_of("version_mods"));
    if (!sets) return std::unexpected(sets.error());
    auto target = ensure_folder(*sets, swap.version.name());
    if (!target) return std::unexpected(target.error());
    auto store = ensure_folder(*sets, swap.store.name());
    if (!store) return std::unexpected(store.error());
    auto rollback = open_rollback(game_root, swap.sync);
    if (!rollback) return std::unexpected(rollback.error().text);

    // Clears hidden copies stamped at or after the killed swap's stamp in both folders that its
    // copies wrote to.
    remove_stale_copies(*store, swap.stamp);
    remove_stale_copies(*mods, swap.stamp);
    auto stored = store_mod_jars(*rollback, *store);
    if (!stored) return std::unexpected(stored.error());
    // Only the bytes just stored leave "mods"; a jar the player put there stays.
    if (auto emptied = remove_mod_dir_jars(*mods, *stored); !emptied) return emptied;
    // Only enabled jars of the target set are copied, and only onto free names; a name the player
    // already filled keeps its file.
    if (auto filled = copy_mod_dir_jars(*target, *mods, false); !filled) return std::unexpected(filled.error());
    ::unlinkat(mods->fd.get(), marker_temp_name(swap.stamp).c_str(), 0);
    if (auto marked = write_mod_set_marker(*mods, swap.version.text(), swap.stamp); !marked)
      return std::unexpected("Failed to update active version: " + marked.error().text);
  }
  // Any failure above returns before this line and leaves the sync folder, so the swap still
  // counts as unfinished.
  if (auto removed = remove_tree_at(game_root.fd.get(), swap.sync.c_str()); !removed)
    return std::unexpected("Failed to clean mod staging folder: " + removed.error().text);
  return {};
}

}  // namespace qv
