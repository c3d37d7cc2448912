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

Result<InstallLockGuard> acquire_install_lock(std::string_view key) {
  std::string owned(key);
  auto& locks = install_locks();
  std::lock_guard lock(locks.mutex);
  if (locks.broken) return fail(AppError::download("Version install state is unavailable"));
  try {
    if (!locks.keys.insert(owned).second) {
      return fail(AppError::download("Another Minecraft version is already being installed in this game directory"));
    }
  } catch (const std::bad_alloc&) {
    locks.broken = true;
    return fail(AppError::download("Version install state is unavailable"));
  }
  return InstallLockGuard(std::move(owned));
}

InstallLockGuard::~InstallLockGuard() {
  if (!held_) return;
  auto& locks = install_locks();
  std::lock_guard lock(locks.mutex);
  if (!locks.broken) locks.keys.erase(key_);
}

DirectoryGuard::~DirectoryGuard() {
  if (!path_.empty()) (void)remove_tree(path_);
}

}  // namespace qv
