/*
 * Locates the launcher's account data folder and takes the two-part accounts lock: a process-wide
 * mutex, then a file lock in that folder.
 */
#include "storage/account_store.h"

#include "platform/data_paths.h"
#include "storage/accounts_folder.h"

namespace qv {
namespace {

std::mutex& in_process_lock() {
  // A function-local static, so it is built once, on first use, even across threads.
  static std::mutex lock;
  return lock;
}

}  // namespace

Result<std::filesystem::path> account_data_dir() {
  const std::filesystem::path user_data = user_data_dir();
  // Only the user data folder is checked; the launcher folder is returned as launcher_data_dir
  // gives it.
  if (user_data.empty()) return fail(AppError::storage("Unable to determine the user application-data directory"));
  if (!user_data.is_absolute()) return fail(AppError::storage("Application-data directory is not absolute"));
  return launcher_data_dir();
}

Result<AccountStore> launcher_account_store() {
  auto data_dir = account_data_dir();
  if (!data_dir) return fail(std::move(data_dir.error()));
  return AccountStore{std::move(*data_dir), credential_store()};
}

Result<AccountsLock> lock_accounts(const std::filesystem::path& data_dir) {
  // Taken before the folder is opened, so threads of this process queue on the mutex and only one
  // waits on the file lock. The unique_lock releases it on any early return below.
  std::unique_lock in_process(in_process_lock());
  auto folder = open_accounts_folder(data_dir);
  if (!folder) return fail(std::move(folder.error()));
  static const SafeName lock_name = *SafeName::parse("accounts.lock");
  auto across_processes = lock_file_at(folder->fd.get(), lock_name);
  if (!across_processes) return fail(std::move(across_processes.error()));
  return AccountsLock(std::move(in_process), std::move(*across_processes));
}

}  // namespace qv
