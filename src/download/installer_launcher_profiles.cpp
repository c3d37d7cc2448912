/*
 * Swaps the user's launcher_profiles.json for a fixed template while an installer runs, then swaps
 * it back. prepare_launcher_profiles renames any existing regular file to a run-specific backup
 * name and creates the template exclusively. It returns an armed guard that holds the game
 * directory descriptor and the backup name. restore_launcher_profiles removes whatever now sits at
 * the profile name, renames the backup back and disarms the guard. The guard's destructor tries
 * the restore once more if nothing disarmed it. Every step works relative to the held directory
 * descriptor.
 */
#include "download/installer_launcher_profiles.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "download/installer_files.h"
#include "fs/dir_ops.h"

namespace qv {
namespace {

constexpr const char* profile_name = "launcher_profiles.json";

}  // namespace

const std::string_view launcher_profiles_template =
    "{\n"
    "  \"profiles\": {\n"
    "    \"Quorvane\": {\n"
    "      \"name\": \"Quorvane\",\n"
    "      \"type\": \"custom\",\n"
    "      \"lastVersionId\": \"latest-release\"\n"
    "    }\n"
    "  },\n"
    "  \"selectedProfile\": \"Quorvane\",\n"
    "  \"clientToken\": \"00000000-0000-0000-0000-000000000000\",\n"
    "  \"authenticationDatabase\": {}\n"
    "}";

InstallerRunStamp InstallerRunStamp::now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A negative count, from a clock set before 1970, is clamped to 0 so that the unsigned field
  // never wraps.
  return {::getpid(), nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0};
}

LauncherProfilesGuard::~LauncherProfilesGuard() {
  // A destructor cannot report, so when this restore fails the backup stays on disk under its run
  // name.
  if (armed_) (void)restore_launcher_profiles(*this);
}

Result<LauncherProfilesGuard> prepare_launcher_profiles(const GameDir& game_dir, const InstallerRunStamp& stamp) {
  auto root = game_dir.open_root();
  if (!root) return fail(std::move(root.error()));
  const int dir = root->get();
  // For example, pid 4321 and 17 nanoseconds give ".launcher_profiles.4321.17.backup".
  const std::string backup_name = fmt::format(".launcher_profiles.{}.{}.backup", stamp.process_id, stamp.nanos);
  std::optional<std::string> backup;
  struct stat info {};
  // With AT_SYMLINK_NOFOLLOW a link at the name is seen as a link and refused below, not followed.
  // ENOENT means the user has no file, so `backup` stays empty.
  if (::fstatat(dir, profile_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(io_error(errno));
  } else if (!S_ISREG(info.st_mode)) {
    return fail(AppError::download("launcher_profiles.json is not a regular file"));
  } else {
    // Never over an existing file: the backup name is this run's alone.
    if (::renameat2(dir, profile_name, dir, backup_name.c_str(), RENAME_NOREPLACE) != 0) return fail(io_error(errno));
    backup = backup_name;
  }
  // The guard is armed from here on, so any return below still leads to a restore.
  LauncherProfilesGuard guard(std::move(*root), std::move(backup));
  auto created = [&]() -> Result<void> {
    // An exclusive create fails if something appeared at the name after the rename, rather than
    // writing through it.
    auto file = create_file_exclusive(dir, *SafeName::parse(profile_name));
    if (!file) return fail(std::move(file.error()));
    return write_synced(std::move(*file), launcher_profiles_template);
  }();
  if (!created) {
    // A failed create is undone at once. When the undo also fails, both messages go out in one
    // error, and the still-armed guard tries again when it is destroyed.
    auto restored = restore_launcher_profiles(guard);
    if (restored) return fail(std::move(created.error()));
    return fail(AppError::download(fmt::format("{}; failed to restore launcher_profiles.json: {}",
                                               created.error().display(), restored.error().display())));
  }
  return guard;
}

Result<void> restore_launcher_profiles(LauncherProfilesGuard& guard) {
  if (!guard.armed_) return {};
  const int dir = guard.game_dir_.get();
  struct stat info {};
  // A missing file is accepted. A directory is reported, because unlinkat with flag 0 cannot
  // remove it. Any other entry, a link included, is unlinked.
  if (::fstatat(dir, profile_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(io_error(errno));
  } else if (S_ISDIR(info.st_mode)) {
    return fail(AppError::download("Installer replaced launcher_profiles.json with a directory"));
  } else if (::unlinkat(dir, profile_name, 0) != 0) {
    return fail(io_error(errno));
  }
  // With no backup, removing the installer's file already restores the earlier state.
  if (!guard.backup_name_) {
    guard.armed_ = false;
    return {};
  }
  const char* backup = guard.backup_name_->c_str();
  if (::fstatat(dir, backup, &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(io_error(errno));
  if (!S_ISREG(info.st_mode)) return fail(AppError::download("launcher_profiles.json backup is not a regular file"));
  // RENAME_NOREPLACE refuses to overwrite anything created at the profile name since the unlink.
  // Any error on this path leaves the guard armed.
  if (::renameat2(dir, backup, dir, profile_name, RENAME_NOREPLACE) != 0) return fail(io_error(errno));
  guard.armed_ = false;
  return {};
}

}  // namespace qv
