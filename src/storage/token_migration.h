#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "storage/account_store.h"

namespace qv {

// One credential entry that a migration changed, with what it held before.
struct TokenChange {
  std::string uuid;
  std::string field;
  std::optional<std::string> previous;
};

// Moves every token found in the list into the credential store (or deletes
// the entry for a placeholder or an offline account), removes the token keys
// and rewrites the accounts file when any was found. A failure puts the
// entries back as they were and leaves the file with its tokens. The caller
// holds the accounts lock.
Result<void> migrate_plaintext_tokens(const AccountStore& store, Json& accounts);

// Undoes the changes, last first; every step runs whatever the others gave.
Result<void> rollback_token_migration(CredentialStore& credentials, const std::vector<TokenChange>& changes);

}  // namespace qv
