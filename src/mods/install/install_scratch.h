#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fs/safe_path.h"
#include "mods/held_dir.h"
#include "platform/process_mark.h"

namespace qv {

// The hidden scratch of a world or modpack install in the game directory: the
// downloaded archive and the staging folder, both named with this process's
// mark and a nanosecond stamp.
enum class ScratchKind { Map, Modpack };

// "{pid}-{start ticks}-{boot}-{stamp}": the mark of the process that makes a
// scratch name and the stamp, as scratch names carry them, so that a later
// launcher tells whether the maker still runs even after its id was given to
// another process.
std::string scratch_stamp(const ProcessMark& owner, std::uint64_t stamp);

// ".quorvane-map-download-{scratch stamp}.zip" or
// ".quorvane-modpack-download-{scratch stamp}.mrpack", stamped now.
SafeName scratch_archive_name(ScratchKind kind);

// ".quorvane-map-install-{scratch stamp}" or ".quorvane-modpack-install-{scratch stamp}".
SafeName scratch_staging_name(ScratchKind kind, std::uint64_t stamp);

// Whether `name` is the staging folder of a world or modpack install that the
// process `owner` made (for a name made before names carried the whole mark,
// that process's id).
bool is_staging_scratch_of(std::string_view name, const ProcessMark& owner);

// Removes the scratch that launcher processes now gone left in the game
// directory (an install or a mod-set swap killed half-way), so it does not
// stay for good. Names made before they carried the full mark are judged by
// the process id alone. Scratch of a running process, this one included, stays;
// failures are ignored. A killed change's journal may still need its staging
// folder: only the content lock calls this, once the journal is settled.
void remove_stale_install_scratch(const HeldDir& game_root);

// Creates the single folder `name` in `parent` (failing when anything is
// there) and holds it.
Result<HeldDir> make_scratch_dir(const HeldDir& parent, const SafeName& name);

// Flushes each staged file at `relative_paths` below `staging` to disk, so
// that a crash after the files are moved in cannot leave them empty. Their
// writing-out began as each was closed, so this mostly waits for it.
std::expected<void, std::string> sync_staged_files(const HeldDir& staging, std::span<const std::string> relative_paths);

// Removes one scratch entry of a folder, file or tree, when dropped; a link
// is removed as a link. The folder's descriptor is borrowed.
class ScratchGuard {
 public:
  explicit ScratchGuard(const HeldDir& folder) : folder_(folder) {}
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;
  ~ScratchGuard();

  // From now on the entry `name` is this guard's to remove.
  void watch(SafeName name) { name_ = std::move(name); }

 private:
  const HeldDir& folder_;
  std::optional<SafeName> name_;
};

}  // namespace qv
