#pragma once

#include <string_view>

#include "core/app_error.h"
#include "core/json.h"
#include "storage/account_store.h"

namespace qv {

// The account store's operations. Each takes the accounts lock itself for its
// whole read-modify-write, so no caller holds it around them. The forms
// without a store use the launcher's own (launcher_account_store()).

// The stored records in file order, without token keys, their keys in
// ascending byte order.
Result<Json> list_accounts(const AccountStore& store);
Result<Json> list_accounts();

// Merges one record into the list (a new uuid is appended; a stored one gets
// every member given and keeps the others) and moves its tokens into the
// credential store; an offline account's entries are deleted. A failure
// after the entries changed puts them back.
Result<void> save_account(const AccountStore& store, const Json& record);
Result<void> save_account(const Json& record);

// The stored records, each with `access_token` and `refresh_token` set from
// its credential entries where an entry exists.
Result<Json> load_accounts_with_tokens(const AccountStore& store);
Result<Json> load_accounts_with_tokens();

// Removes the records with that uuid and deletes their two entries.
Result<void> remove_account_record(const AccountStore& store, std::string_view uuid);
Result<void> remove_account_record(std::string_view uuid);

}  // namespace qv
