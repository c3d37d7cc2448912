#include "download/installer_launcher_profiles.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "download/installer_files.h"

namespace qv {
namespace {

std::string joined(std::string_view dir, std::string_view name) { return (std::filesystem::path(dir) / name).string(); }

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
  return {::getpid(), nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0};
}

LauncherProfilesGuard::~LauncherProfilesGuard() {
  if (armed_) (void)restore_launcher_profiles(*this);
}

Result<LauncherProfilesGuard> prepare_launcher_profiles(std::string_view game_dir, const InstallerRunStamp& stamp) {
  const std::string profile_path = joined(game_dir, "launcher_profiles.json");
  const std::string backup_name = fmt::format(".launcher_profiles.{}.{}.backup", stamp.process_id, stamp.nanos);
  std::optional<std::string> backup_path;
  struct stat info {};
  if (::lstat(profile_path.c_str(), &info) != 0) {
    if (errno != ENOENT) return fail(io_error(errno));
  } else if (!S_ISREG(info.st_mode)) {
    return fail(AppError::download("launcher_profiles.json is not a regular file"));
  } else {
    backup_path = joined(game_dir, backup_name);
    // Never over an existing file: the backup name is this run's alone.
    if (::renameat2(AT_FDCWD, profile_path.c_str(), AT_FDCWD, backup_path->c_str(), RENAME_NOREPLACE) != 0) {
      return fail(io_error(errno));
    }
  }
  LauncherProfilesGuard guard(profile_path, std::move(backup_path));
  auto created = [&]() -> Result<void> {
    auto file = create_new_file(profile_path);
    if (!file) return fail(std::move(file.error()));
    return write_synced(std::move(*file), launcher_profiles_template);
  }();
  if (!created) {
    auto restored = restore_launcher_profiles(guard);
    if (restored) return fail(std::move(created.error()));
    return fail(AppError::download(fmt::format("{}; failed to restore launcher_profiles.json: {}",
                                               created.error().display(), restored.error().display())));
  }
  return guard;
}

Result<void> restore_launcher_profiles(LauncherProfilesGuard& guard) {
  if (!guard.armed_) return {};
  struct stat info {};
  if (::lstat(guard.profile_path_.c_str(), &info) != 0) {
    if (errno != ENOENT) return fail(io_error(errno));
  } else if (S_ISDIR(info.st_mode)) {
    return fail(AppError::download("Installer replaced launcher_profiles.json with a directory"));
  } else if (::unlink(guard.profile_path_.c_str()) != 0) {
    return fail(io_error(errno));
  }
  if (!guard.backup_path_) {
    guard.armed_ = false;
    return {};
  }
  if (::lstat(guard.backup_path_->c_str(), &info) != 0) return fail(io_error(errno));
  if (!S_ISREG(info.st_mode)) return fail(AppError::download("launcher_profiles.json backup is not a regular file"));
  if (::renameat2(AT_FDCWD, guard.backup_path_->c_str(), AT_FDCWD, guard.profile_path_.c_str(), RENAME_NOREPLACE) !=
      0) {
    return fail(io_error(errno));
  }
  guard.armed_ = false;
  return {};
}

}  // namespace qv
