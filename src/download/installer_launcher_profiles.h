#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "fs/game_dir.h"
#include "fs/unique_fd.h"

namespace qv {

// Names the temporary files of one installer run apart from any other run's.
struct InstallerRunStamp {
  pid_t process_id = 0;
  // Nanoseconds since 1970-01-01 UTC; 0 for a clock set before it.
  std::uint64_t nanos = 0;

  static InstallerRunStamp now();
};

// The launcher profile file an installer needs in place, with the user's own
// file held aside under a backup name until the run is over. Both live in the
// game directory, reached through its held descriptor.
class LauncherProfilesGuard {
 public:
  LauncherProfilesGuard(UniqueFd game_dir, std::optional<std::string> backup_name)
      : game_dir_(std::move(game_dir)), backup_name_(std::move(backup_name)) {}
  LauncherProfilesGuard(LauncherProfilesGuard&& other) noexcept
      : game_dir_(std::move(other.game_dir_)), backup_name_(std::move(other.backup_name_)), armed_(other.armed_) {
    other.armed_ = false;
  }
  LauncherProfilesGuard(const LauncherProfilesGuard&) = delete;
  LauncherProfilesGuard& operator=(const LauncherProfilesGuard&) = delete;
  LauncherProfilesGuard& operator=(LauncherProfilesGuard&&) = delete;
  // Still armed: one more restore, its result ignored.
  ~LauncherProfilesGuard();

  // The name in the game directory the user's file is kept under; none when there was none.
  const std::optional<std::string>& backup_name() const { return backup_name_; }
  bool armed() const { return armed_; }

 private:
  friend Result<void> restore_launcher_profiles(LauncherProfilesGuard& guard);
  UniqueFd game_dir_;
  std::optional<std::string> backup_name_;
  bool armed_ = true;
};

// The file put in place for the installer.
extern const std::string_view launcher_profiles_template;

// Moves the user's launcher_profiles.json aside (a folder or link there is
// refused) and creates the template in its place.
Result<LauncherProfilesGuard> prepare_launcher_profiles(const GameDir& game_dir, const InstallerRunStamp& stamp);

// Discards whatever the installer left as launcher_profiles.json and moves the
// user's file back, or leaves none when there was none; disarms on success.
Result<void> restore_launcher_profiles(LauncherProfilesGuard& guard);

}  // namespace qv
