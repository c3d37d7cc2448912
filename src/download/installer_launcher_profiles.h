#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace qv {

// Names the temporary files of one installer run apart from any other run's.
struct InstallerRunStamp {
  pid_t process_id = 0;
  // Nanoseconds since 1970-01-01 UTC; 0 for a clock set before it.
  std::uint64_t nanos = 0;

  static InstallerRunStamp now();
};

// The launcher profile file an installer needs in place, with the user's own
// file held aside under a backup name until the run is over.
class LauncherProfilesGuard {
 public:
  LauncherProfilesGuard(std::string profile_path, std::optional<std::string> backup_path)
      : profile_path_(std::move(profile_path)), backup_path_(std::move(backup_path)) {}
  LauncherProfilesGuard(LauncherProfilesGuard&& other) noexcept
      : profile_path_(std::move(other.profile_path_)),
        backup_path_(std::move(other.backup_path_)),
        armed_(other.armed_) {
    other.armed_ = false;
  }
  LauncherProfilesGuard(const LauncherProfilesGuard&) = delete;
  LauncherProfilesGuard& operator=(const LauncherProfilesGuard&) = delete;
  LauncherProfilesGuard& operator=(LauncherProfilesGuard&&) = delete;
  // Still armed: one more restore, its result ignored.
  ~LauncherProfilesGuard();

  const std::string& profile_path() const { return profile_path_; }
  const std::optional<std::string>& backup_path() const { return backup_path_; }
  bool armed() const { return armed_; }

 private:
  friend Result<void> restore_launcher_profiles(LauncherProfilesGuard& guard);
  std::string profile_path_;
  std::optional<std::string> backup_path_;
  bool armed_ = true;
};

// The file put in place for the installer.
extern const std::string_view launcher_profiles_template;

// Moves the user's launcher_profiles.json aside (a folder or link there is
// refused) and creates the template in its place.
Result<LauncherProfilesGuard> prepare_launcher_profiles(std::string_view game_dir, const InstallerRunStamp& stamp);

// Discards whatever the installer left as launcher_profiles.json and moves the
// user's file back, or leaves none when there was none; disarms on success.
Result<void> restore_launcher_profiles(LauncherProfilesGuard& guard);

}  // namespace qv
