#include "mods/isolation/mod_isolation.h"

#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <optional>

#include "core/unicode_text.h"
#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "mods/changes/change_journal.h"
#include "mods/changes/content_lock.h"
#include "mods/content_dir.h"
#include "mods/install/install_scratch.h"
#include "mods/isolation/mod_jars.h"
#include "mods/isolation/mod_set_swap.h"
#include "mods/temp_names.h"
#include "platform/process_mark.h"
#include "version/validate.h"

namespace qv {
namespace {

using Outcome = std::expected<void, std::string>;

SafeName name_of(std::string_view checked) { return *SafeName::parse(checked); }

// The set of the version that "mods" held, created when missing.
Result<HeldDir> open_store(const HeldDir& sets, const std::string& previous) {
  auto fd = open_subdirectory(sets.fd.get(), *RelativePath::parse(previous), true);
  if (!fd) return fail(fd.error());
  return HeldDir{sets.path / previous, std::move(*fd)};
}

// The working folder of one call: "rollback" keeps what "mods" held, "next"
// what it will hold.
struct SyncFolder {
  HeldDir rollback;
  HeldDir next;
};

// What the copies of one call hold: each jar's name and SHA-512.
struct StagedSets {
  JarDigests rollback;
  JarDigests next;
};

// Once "rollback" holds all of "mods", on the disk, the journal says so with
// what it holds: a swap killed from then on is finished rather than undone.
std::expected<StagedSets, std::string> stage_mod_sets(const HeldDir& mods, const HeldDir& store, const HeldDir& target,
                                                      const SyncFolder& sync, ChangeJournal& journal, ModSetSwap swap) {
  auto rolled = copy_mod_dir_jars(mods, sync.rollback, true);
  if (!rolled) return std::unexpected(rolled.error());
  if (::fsync(sync.rollback.fd.get()) != 0)
    return std::unexpected(fmt::format("Failed to stage {}: {}", sync.rollback.path.string(), os_error_text(errno)));
  swap.staged = true;
  swap.rollback = *rolled;
  if (auto recorded = journal.record_swap(std::move(swap)); !recorded) return std::unexpected(recorded.error());
  if (auto stored = store_mod_jars(mods, store); !stored) return std::unexpected(stored.error());
  auto next = copy_mod_dir_jars(target, sync.next, false);
  if (!next) return std::unexpected(next.error());
  return StagedSets{std::move(*rolled), std::move(*next)};
}

// Only the call's own copies leave "mods", and a copy never replaces a file:
// a jar the player puts into "mods" meanwhile stays.
Outcome fill_mods(const HeldDir& mods, const SyncFolder& sync, const StagedSets& staged) {
  if (auto removed = remove_mod_dir_jars(mods, staged.rollback); !removed) return removed;
  if (auto filled = copy_mod_dir_jars(sync.next, mods, false); !filled) return std::unexpected(filled.error());
  return {};
}

// The fill's copies go; what it had not yet removed is what "rollback" holds.
Outcome restore_mod_jars(const HeldDir& mods, const SyncFolder& sync, const StagedSets& staged) {
  if (auto removed = remove_mod_dir_jars(mods, staged.next); !removed) return removed;
  if (auto restored = copy_mod_dir_jars(sync.rollback, mods, true); !restored)
    return std::unexpected(restored.error());
  return {};
}

std::string with_rollback(std::string failure, const Outcome& restored) {
  if (restored) return failure;
  return fmt::format("{}; rollback also failed: {}", failure, restored.error());
}

}  // namespace

std::expected<void, std::string> sync_isolated_mods(std::string_view game_dir, std::string_view version_id,
                                                    bool isolate) {
  const std::string_view id = trim_unicode_white_space(version_id);
  if (!isolate || id.empty()) return {};
  if (auto valid = validate_version_id(id); !valid) return std::unexpected("Invalid version ID: " + valid.error());

  auto game = validated_game_dir(game_dir, true);
  if (!game) return std::unexpected(game.error());
  auto lock = lock_game_content(*game);
  if (!lock) return std::unexpected(std::move(lock.error()));
  const HeldDir& root = lock->root();
  const SafeName mods_name = name_of("mods");
  const SafeName sets_name = name_of("version_mods");
  const SafeName id_name = name_of(id);
  auto mods = ensure_content_dir(root, std::span(&mods_name, 1));
  if (!mods) return std::unexpected(mods.error());
  auto sets = ensure_content_dir(root, std::span(&sets_name, 1));
  if (!sets) return std::unexpected(sets.error());
  auto target = ensure_content_dir(*sets, std::span(&id_name, 1));
  if (!target) return std::unexpected(target.error());

  const std::optional<std::string> previous = read_mod_set_marker(*mods);
  auto store = previous ? open_store(*sets, *previous) : duplicate_held(*target);
  if (!store) return std::unexpected("Failed to create backup mods folder: " + store.error().text);

  const std::uint64_t stamp = nanosecond_stamp();
  const SafeName sync_name = name_of(mod_sync_folder_name(this_process_mark(), stamp));
  const ModSetSwap swap{sync_name.text(), std::string(id), previous.value_or(std::string(id)), stamp, false, {}};
  ChangeJournal journal(*lock);
  if (auto recorded = journal.record_swap(swap); !recorded) return recorded;
  auto sync_dir = make_scratch_dir(root, sync_name);
  if (!sync_dir) return std::unexpected("Failed to create mod staging folder: " + sync_dir.error().text);
  // The journal goes first: a half-removed sync folder is nothing to finish.
  auto discard_sync = [&] {
    journal.end();
    (void)remove_tree_at(root.fd.get(), sync_name.c_str());
  };
  auto rollback = make_scratch_dir(*sync_dir, name_of("rollback"));
  auto next = rollback ? make_scratch_dir(*sync_dir, name_of("next")) : Result<HeldDir>(fail(rollback.error()));
  if (!next) {
    discard_sync();
    return std::unexpected(next.error().text);
  }
  // Finishing a killed swap relies on "rollback": its place in the game
  // directory must outlast a power loss as well as its files.
  const HeldDir& sync_folder = *sync_dir;
  for (const HeldDir* folder : {&sync_folder, &root}) {
    if (::fsync(folder->fd.get()) != 0) {
      std::string text = fmt::format("Failed to stage {}: {}", folder->path.string(), os_error_text(errno));
      discard_sync();
      return std::unexpected(std::move(text));
    }
  }
  const SyncFolder sync{std::move(*rollback), std::move(*next)};

  auto staged = stage_mod_sets(*mods, *store, *target, sync, journal, swap);
  if (!staged) {
    discard_sync();
    return std::unexpected(staged.error());
  }
  if (auto filled = fill_mods(*mods, sync, *staged); !filled) {
    std::string text = with_rollback(filled.error(), restore_mod_jars(*mods, sync, *staged));
    discard_sync();
    return std::unexpected(std::move(text));
  }
  if (auto marked = write_mod_set_marker(*mods, id, stamp); !marked) {
    std::string text = with_rollback("Failed to update active version: " + marked.error().text,
                                     restore_mod_jars(*mods, sync, *staged));
    discard_sync();
    return std::unexpected(std::move(text));
  }
  if (auto ended = journal.end(); !ended) return ended;
  if (auto cleaned = remove_tree_at(root.fd.get(), sync_name.c_str()); !cleaned)
    return std::unexpected("Failed to clean mod staging folder: " + cleaned.error().text);
  return {};
}

}  // namespace qv
