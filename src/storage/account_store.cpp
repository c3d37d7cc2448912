#include "storage/account_store.h"

#include "platform/data_paths.h"

namespace qv {

Result<std::filesystem::path> account_data_dir() {
  const std::filesystem::path user_data = user_data_dir();
  if (user_data.empty()) return fail(AppError::storage("Unable to determine the user application-data directory"));
  if (!user_data.is_absolute()) return fail(AppError::storage("Application-data directory is not absolute"));
  return launcher_data_dir();
}

Result<AccountStore> launcher_account_store() {
  auto data_dir = account_data_dir();
  if (!data_dir) return fail(std::move(data_dir.error()));
  return AccountStore{std::move(*data_dir), credential_store()};
}

std::mutex& accounts_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace qv
