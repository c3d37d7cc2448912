#pragma once

#include <filesystem>
#include <mutex>

#include "core/app_error.h"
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

// The one process-wide lock of the account store: whoever holds it owns the
// accounts file, its backup and every token entry for one operation. Not
// re-entrant; the store's services take it themselves.
std::mutex& accounts_lock();

}  // namespace qv
