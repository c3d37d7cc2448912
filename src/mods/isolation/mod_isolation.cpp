#include "mods/isolation/mod_isolation.h"

#include <fcntl.h>
#include <sys/stat.h>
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
#include "mods/isolation/mod_jars.h"
#include "mods/isolation/mod_set_swap.h"
#include "mods/temp_names.h"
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

// The folder `name` of `parent` as a new, empty folder, held.
Result<HeldDir> make_fresh_dir(const HeldDir& parent, const SafeName& name) {
  if (::mkdirat(parent.fd.get(), name.c_str(), 0755) != 0) return fail(io_error(errno));
  int fd = ::openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno));
  return HeldDir{parent.path / name.text(), UniqueFd(fd)};
}

// The working folder of one call: "rollback" keeps what "mods" held, "next"
// what it will hold.
struct SyncFolder {
  HeldDir rollback;
  HeldDir next;
};

// Once "rollback" holds all of "mods" the journal says so: a swap killed from
// then on is finished rather than undone.
Outcome stage_mod_sets(const HeldDir& mods, const HeldDir& store, const HeldDir& target, const SyncFolder& sync,
                       ChangeJournal& journal, ModSetSwap swap) {
  if (auto copied = copy_mod_dir_jars(mods, sync.rollback, true); !copied) return copied;
  swap.staged = true;
  if (auto recorded = journal.record_swap(std::move(swap)); !recorded) return recorded;
  if (auto stored = store_mod_jars(mods, store); !stored) return stored;
  return copy_mod_dir_jars(target, sync.next, false);
}

Outcome restore_mod_jars(const HeldDir& mods, const SyncFolder& sync) {
  if (auto removed = remove_mod_dir_jars(mods); !removed) return removed;
  return copy_mod_dir_jars(sync.rollback, mods, true);
}

Outcome fill_mods(const HeldDir& mods, const SyncFolder& sync) {
  if (auto removed = remove_mod_dir_jars(mods); !removed) return removed;
  return copy_mod_dir_jars(sync.next, mods, false);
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
  const SafeName sync_name = name_of(mod_sync_folder_name(stamp));
  const ModSetSwap swap{sync_name.text(), std::string(id), previous.value_or(std::string(id)), stamp, false};
  ChangeJournal journal(*lock);
  if (auto recorded = journal.record_swap(swap); !recorded) return recorded;
  auto sync_dir = make_fresh_dir(root, sync_name);
  if (!sync_dir) return std::unexpected("Failed to create mod staging folder: " + sync_dir.error().text);
  // The journal goes first: a half-removed sync folder is nothing to finish.
  auto discard_sync = [&] {
    journal.end();
    (void)remove_tree_at(root.fd.get(), sync_name.c_str());
  };
  auto rollback = make_fresh_dir(*sync_dir, name_of("rollback"));
  auto next = rollback ? make_fresh_dir(*sync_dir, name_of("next")) : Result<HeldDir>(fail(rollback.error()));
  if (!next) {
    discard_sync();
    return std::unexpected(next.error().text);
  }
  const SyncFolder sync{std::move(*rollback), std::move(*next)};

  if (auto staged = stage_mod_sets(*mods, *store, *target, sync, journal, swap); !staged) {
    discard_sync();
    return staged;
  }
  if (auto filled = fill_mods(*mods, sync); !filled) {
    std::string text = with_rollback(filled.error(), restore_mod_jars(*mods, sync));
    discard_sync();
    return std::unexpected(std::move(text));
  }
  if (auto marked = write_mod_set_marker(*mods, id, stamp); !marked) {
    std::string text = with_rollback("Failed to update active version: " + marked.error().text,
                                     restore_mod_jars(*mods, sync));
    discard_sync();
    return std::unexpected(std::move(text));
  }
  if (auto ended = journal.end(); !ended) return ended;
  if (auto cleaned = remove_tree_at(root.fd.get(), sync_name.c_str()); !cleaned)
    return std::unexpected("Failed to clean mod staging folder: " + cleaned.error().text);
  return {};
}

}  // namespace qv
