#include "mods/isolation/mod_isolation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <optional>
#include <vector>

#include "core/unicode_text.h"
#include "core/utf8.h"
#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "mods/bounded_read.h"
#include "mods/content_dir.h"
#include "mods/content_names.h"
#include "mods/isolation/mod_jars.h"
#include "mods/isolation/verified_copy.h"
#include "mods/temp_names.h"
#include "version/validate.h"

namespace qv {
namespace {

using Outcome = std::expected<void, std::string>;

constexpr std::string_view kMarker = ".active_version";
// A version id is at most 64 bytes; a marker far beyond that is no marker.
constexpr std::size_t kMaxMarkerBytes = 4096;

SafeName name_of(std::string_view checked) { return *SafeName::parse(checked); }

// The version whose set "mods" holds, as the marker names it; nothing when
// the marker is missing, unreadable, not UTF-8 text or no valid version id.
std::optional<std::string> read_marker(const HeldDir& mods) {
  auto file = open_file_for_reading(mods.fd.get(), name_of(kMarker));
  if (!file) return std::nullopt;
  auto bytes = read_up_to(file->get(), kMaxMarkerBytes, kMaxMarkerBytes + 1);
  if (!bytes || bytes->size() > kMaxMarkerBytes || !is_valid_utf8(*bytes)) return std::nullopt;
  std::string_view id = trim_unicode_white_space(*bytes);
  if (!validate_version_id(id)) return std::nullopt;
  return std::string(id);
}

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

Outcome stage_mod_sets(const HeldDir& mods, const HeldDir& store, const HeldDir& target, const SyncFolder& sync) {
  if (auto copied = copy_mod_dir_jars(mods, sync.rollback, true); !copied) return copied;
  auto jars = list_jar_files(mods, true);
  if (!jars) return std::unexpected(jars.error().io_text);
  for (const auto& jar : *jars) {
    if (auto stored = copy_mod_verified(mods, jar, store, jar); !stored) return stored;
    const std::string_view name = jar.text();
    auto twin = SafeName::parse(is_disabled_jar_name(name)
                                    ? std::string(name.substr(0, name.size() - kDisabledSuffix.size()))
                                    : std::string(name) + std::string(kDisabledSuffix));
    // A twin that "mods" holds as well is the player's own file, stored just
    // now or in a moment: both states stay in the set.
    if (!twin || std::ranges::find(*jars, *twin) != jars->end()) continue;
    auto kind = entry_kind_at(store.fd.get(), twin->c_str());
    if (kind && *kind == EntryKind::Missing) continue;
    std::string reason = kind ? std::string() : kind.error().text;
    if (kind && ::unlinkat(store.fd.get(), twin->c_str(), 0) != 0) reason = os_error_text(errno);
    if (!reason.empty())
      return std::unexpected(
          fmt::format("Failed to remove stale mod state {}: {}", (store.path / twin->text()).string(), reason));
  }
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

// The marker is written beside itself and renamed over the old one, so it
// always names one version or the other, never none.
Result<void> write_marker(const HeldDir& mods, std::string_view id, std::uint64_t stamp) {
  const SafeName temp = name_of(fmt::format("{}.{}.tmp", kMarker, stamp));
  auto file = create_file_exclusive(mods.fd.get(), temp);
  if (!file) return fail(file.error());
  Result<void> written = write_all(file->get(), id);
  if (written && ::fsync(file->get()) != 0) written = fail(io_error(errno));
  if (written && ::close(file->release()) != 0) written = fail(io_error(errno));
  if (written && ::renameat(mods.fd.get(), temp.c_str(), mods.fd.get(), kMarker.data()) != 0)
    written = fail(io_error(errno));
  if (!written) ::unlinkat(mods.fd.get(), temp.c_str(), 0);
  return written;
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
  auto root = hold_game_root(*game);
  if (!root) return std::unexpected(fmt::format("Failed to inspect {}: {}", game->path().string(), root.error().text));
  const SafeName mods_name = name_of("mods");
  const SafeName sets_name = name_of("version_mods");
  const SafeName id_name = name_of(id);
  auto mods = ensure_content_dir(*root, std::span(&mods_name, 1));
  if (!mods) return std::unexpected(mods.error());
  auto sets = ensure_content_dir(*root, std::span(&sets_name, 1));
  if (!sets) return std::unexpected(sets.error());
  auto target = ensure_content_dir(*sets, std::span(&id_name, 1));
  if (!target) return std::unexpected(target.error());

  const std::optional<std::string> previous = read_marker(*mods);
  auto store = previous ? open_store(*sets, *previous) : duplicate_held(*target);
  if (!store) return std::unexpected("Failed to create backup mods folder: " + store.error().text);

  const std::uint64_t stamp = nanosecond_stamp();
  const SafeName sync_name = name_of(fmt::format(".quorvane-mod-sync-{}-{}", ::getpid(), stamp));
  auto sync_dir = make_fresh_dir(*root, sync_name);
  if (!sync_dir) return std::unexpected("Failed to create mod staging folder: " + sync_dir.error().text);
  auto discard_sync = [&] { (void)remove_tree_at(root->fd.get(), sync_name.c_str()); };
  auto rollback = make_fresh_dir(*sync_dir, name_of("rollback"));
  auto next = rollback ? make_fresh_dir(*sync_dir, name_of("next")) : Result<HeldDir>(fail(rollback.error()));
  if (!next) {
    discard_sync();
    return std::unexpected(next.error().text);
  }
  const SyncFolder sync{std::move(*rollback), std::move(*next)};

  if (auto staged = stage_mod_sets(*mods, *store, *target, sync); !staged) {
    discard_sync();
    return staged;
  }
  if (auto filled = fill_mods(*mods, sync); !filled) {
    std::string text = with_rollback(filled.error(), restore_mod_jars(*mods, sync));
    discard_sync();
    return std::unexpected(std::move(text));
  }
  if (auto marked = write_marker(*mods, id, stamp); !marked) {
    std::string text = with_rollback("Failed to update active version: " + marked.error().text,
                                     restore_mod_jars(*mods, sync));
    discard_sync();
    return std::unexpected(std::move(text));
  }
  if (auto cleaned = remove_tree_at(root->fd.get(), sync_name.c_str()); !cleaned)
    return std::unexpected("Failed to clean mod staging folder: " + cleaned.error().text);
  return {};
}

}  // namespace qv
