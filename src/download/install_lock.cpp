#include "download/install_lock.h"

#include <mutex>
#include <set>

#include "fs/remove_tree.h"

namespace qv {
namespace {

struct InstallLocks {
  std::mutex mutex;
  std::set<std::string, std::less<>> keys;
  // Set when a set operation failed part-way; the set can no longer be trusted.
  bool broken = false;
};

InstallLocks& install_locks() {
  static InstallLocks locks;
  return locks;
}

}  // namespace

Result<InstallLockGuard> acquire_install_lock(const GameDir& game_dir) {
  const AppError already_running =
      AppError::download("Another Minecraft version is already being installed in this game directory");
  std::string owned(game_dir.path().string());
  auto& locks = install_locks();
  {
    std::lock_guard lock(locks.mutex);
    if (locks.broken) return fail(AppError::download("Version install state is unavailable"));
    try {
      if (!locks.keys.insert(owned).second) return fail(already_running);
    } catch (const std::bad_alloc&) {
      locks.broken = true;
      return fail(AppError::download("Version install state is unavailable"));
    }
  }
  // From here the guard frees the key on every way out.
  InstallLockGuard guard(std::move(owned));
  const RelativePath lock_path = *RelativePath::parse(install_lock_file);
  auto folder = game_dir.open_dir(lock_path.parent(), true);
  if (!folder) return fail(std::move(folder.error()));
  auto taken = try_lock_file_at(folder->get(), lock_path.parts().back());
  if (!taken) return fail(std::move(taken.error()));
  if (!*taken) return fail(already_running);
  guard.across_processes_ = std::move(*taken);
  return guard;
}

InstallLockGuard::~InstallLockGuard() {
  if (!held_) return;
  // The file first, so that whoever takes the key next also finds the file free.
  across_processes_.reset();
  auto& locks = install_locks();
  std::lock_guard lock(locks.mutex);
  if (!locks.broken) locks.keys.erase(key_);
}

DirectoryGuard::~DirectoryGuard() {
  if (!path_.empty()) (void)remove_tree(path_);
}

}  // namespace qv
