/*
 * Names, creates, syncs and cleans up the hidden scratch archives and staging folders of world and
 * modpack installs in the game directory. Each name carries the maker's process mark, or only a
 * pid, followed by a stamp. remove_stale_install_scratch parses names back to their owner and
 * removes one only when that owner is gone. ScratchGuard removes its watched name when it goes out
 * of scope.
 */
#include "mods/install/install_scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <string_view>

#include "core/unicode_text.h"
#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "fs/temp_sibling.h"
#include "mods/content_path.h"
#include "mods/temp_names.h"

namespace qv {
namespace {

std::string_view kind_text(ScratchKind kind) { return kind == ScratchKind::Map ? "map" : "modpack"; }
std::string_view archive_ending(ScratchKind kind) { return kind == ScratchKind::Map ? ".zip" : ".mrpack"; }

// Who made a scratch name: the full mark, or only the process id in names
// made before marks were.
struct ScratchOwner {
  std::optional<ProcessMark> mark;
  pid_t process = 0;

  bool is_gone() const { return mark ? !process_mark_is_running(*mark) : process_is_gone(process); }
};

// "{process mark}-{stamp}", the mark's parts parted by dashes, or the earlier
// "{pid}-{stamp}"; all decimal but the boot.
std::optional<ScratchOwner> owner_of_stamped(std::string_view rest) {
  // The stamp follows the last dash, because a mark's own parts are also dash-separated. Example:
  // in "12-3456" the owner is "12" and the stamp is "3456".
  const auto dash = rest.rfind('-');
  if (dash == std::string_view::npos || !is_ascii_digits(rest.substr(dash + 1))) return std::nullopt;
  const std::string_view owner = rest.substr(0, dash);
  if (owner.find('-') != std::string_view::npos) {
    auto mark = parse_process_mark_name(owner, '-');
    if (!mark) return std::nullopt;
    return ScratchOwner{mark, mark->process};
  }
  // With no dash left, the owner must be all ASCII digits, parse to its end and be above zero, so
  // "0" is refused.
  pid_t process = 0;
  const auto [end, error] = std::from_chars(owner.data(), owner.data() + owner.size(), process);
  if (!is_ascii_digits(owner) || error != std::errc() || end != owner.data() + owner.size() || process <= 0)
    return std::nullopt;
  return ScratchOwner{std::nullopt, process};
}

// The process that made a scratch name, when `name` is one.
std::optional<ScratchOwner> scratch_owner(std::string_view name) {
  constexpr std::string_view mod_sync = ".quorvane-mod-sync-";
  if (name.starts_with(mod_sync)) return owner_of_stamped(name.substr(mod_sync.size()));
  for (ScratchKind kind : {ScratchKind::Map, ScratchKind::Modpack}) {
    for (std::string_view role : {"download", "install"}) {
      const std::string prefix = fmt::format(".quorvane-{}-{}-", kind_text(kind), role);
      if (!name.starts_with(prefix)) continue;
      std::string_view rest = name.substr(prefix.size());
      // A download name must end in its kind's archive ending, which is cut off before parsing. A
      // map download name without ".zip" is not scratch and is never removed.
      if (role == "download") {
        if (!rest.ends_with(archive_ending(kind))) return std::nullopt;
        rest.remove_suffix(archive_ending(kind).size());
      }
      return owner_of_stamped(rest);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string scratch_stamp(const ProcessMark& owner, std::uint64_t stamp) {
  return fmt::format("{}-{}", process_mark_name(owner, '-'), stamp);
}

SafeName scratch_archive_name(ScratchKind kind) {
  return *SafeName::parse(fmt::format(".quorvane-{}-download-{}{}", kind_text(kind),
                                      scratch_stamp(this_process_mark(), nanosecond_stamp()), archive_ending(kind)));
}

SafeName scratch_staging_name(ScratchKind kind, std::uint64_t stamp) {
  return *SafeName::parse(
      fmt::format(".quorvane-{}-install-{}", kind_text(kind), scratch_stamp(this_process_mark(), stamp)));
}

bool is_staging_scratch_of(std::string_view name, const ProcessMark& owner) {
  for (ScratchKind kind : {ScratchKind::Map, ScratchKind::Modpack}) {
    const std::string prefix = fmt::format(".quorvane-{}-install-", kind_text(kind));
    if (!name.starts_with(prefix)) continue;
    const auto made_by = owner_of_stamped(name.substr(prefix.size()));
    // A name with a full mark matches only that exact mark; a pid-only name matches any mark with
    // the same pid.
    return made_by && (made_by->mark ? *made_by->mark == owner : made_by->process == owner.process);
  }
  return false;
}

void remove_stale_install_scratch(const HeldDir& game_root) {
  auto names = read_dir_names(game_root);
  // An unreadable directory and failed removals are ignored, so this cleanup cannot fail its
  // caller.
  if (!names) return;
  for (const auto& name : *names) {
    const auto owner = scratch_owner(name);
    if (owner && owner->is_gone()) (void)remove_tree_at(game_root.fd.get(), name.c_str());
  }
}

Result<HeldDir> make_scratch_dir(const HeldDir& parent, const SafeName& name) {
  // mkdirat fails if the name exists, so the folder is new to this call; it is then held by a
  // descriptor opened without following links.
  if (::mkdirat(parent.fd.get(), name.c_str(), 0755) != 0) return fail(io_error(errno));
  const int fd = ::openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno));
  return HeldDir{parent.path / name.text(), UniqueFd(fd)};
}

std::expected<void, std::string> sync_staged_files(const HeldDir& staging, std::span<const std::string> relative_paths) {
  for (const std::string& relative : relative_paths) {
    auto entry = refuse_symlink_path(staging, relative);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // A path whose folder is absent gives "Staged file is missing"; fdatasync then writes out the
    // data that FileDownload's sync_file_range only started.
    if (!entry->dir.fd) return std::unexpected(fmt::format("Staged file is missing: {}", relative));
    auto file = open_file_for_reading(entry->dir.fd.get(), entry->name);
    if (!file) return std::unexpected(file.error().text);
    if (::fdatasync(file->get()) != 0) return std::unexpected(os_error_text(errno));
  }
  return {};
}

ScratchGuard::~ScratchGuard() {
  // A guard with no watched name removes nothing, and a failed removal is ignored.
  if (name_) (void)remove_tree_at(folder_.fd.get(), name_->c_str());
}

}  // namespace qv
