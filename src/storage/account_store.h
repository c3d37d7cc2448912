#pragma once

#include <filesystem>
#include <mutex>

#include "core/app_error.h"
#include "fs/file_lock.h"
#include "platform/credential_store.h"

namespace qv {

// Where account operations keep their data: the folder of the accounts file
// and the credential store of the tokens. The launcher has one; tests point
// their own at a scratch folder and an in-memory store.
struct AccountStore {
  std::filesystem::path data_dir;
  CredentialStore& credentials;
};

// The launcher's data folder: the user data folder joined with "Ferrowick".
// Creates nothing.
Result<std::filesystem::path> account_data_dir();

// account_data_dir() with the credential store chosen at start-up.
Result<AccountStore> launcher_account_store();

// The accounts lock of one operation: whoever holds it owns the accounts
// file, its backup and every token entry. It is the process-wide mutex, then
// an flock on "accounts.lock" in the data folder, which every launcher
// process takes for the same folder, so a second window's saves wait their
// turn instead of overwriting each other. Not re-entrant; the store's
// services take it themselves and never hold it across a network call.
// Released when dropped, and by the kernel when the process dies.
class AccountsLock {
 public:
  AccountsLock(AccountsLock&&) noexcept = default;
  AccountsLock& operator=(AccountsLock&&) noexcept = default;

 private:
  friend Result<AccountsLock> lock_accounts(const std::filesystem::path& data_dir);
  AccountsLock(std::unique_lock<std::mutex> in_process, FileLock across_processes)
      : in_process_(std::move(in_process)), across_processes_(std::move(across_processes)) {}
  // Released in reverse order: the file first, then the mutex.
  std::unique_lock<std::mutex> in_process_;
  FileLock across_processes_;
};

// Waits for both parts of the lock; creates the data folder when missing.
Result<AccountsLock> lock_accounts(const std::filesystem::path& data_dir);

}  // namespace qv
