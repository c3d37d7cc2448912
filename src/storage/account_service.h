#pragma once

#include <string_view>

#include "core/app_error.h"
#include "core/json.h"
#include "storage/account_store.h"

namespace qv {

// The account store's operations. Each takes the accounts lock (account_store.h)
// itself for its whole read-modify-write, so no caller holds it around them,
// and first repairs what a killed writer left (account_temporaries.h). The forms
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

// save_account for a record that a session refresh renewed, merged into the
// freshest stored record: a record without `username` (or with null) keeps the
// stored one, and the keys of the skin store stay as stored (`has_custom_skin`,
// `skin_filename`, `skin_updated_at` always, `skin_model` while the account
// has a custom skin).
Result<void> save_renewed_account(const AccountStore& store, const Json& record);
Result<void> save_renewed_account(const Json& record);

// Sets the given members on the freshest stored record of `uuid`, leaving its
// other members and its credential entries as they are: how the skin store
// changes its own keys without writing back what it read earlier. False when
// no record has that uuid.
Result<bool> update_account_fields(const AccountStore& store, std::string_view uuid, const Json& fields);

// The stored records, each with `access_token` and `refresh_token` set from
// its credential entries where an entry exists.
Result<Json> load_accounts_with_tokens(const AccountStore& store);
Result<Json> load_accounts_with_tokens();

// Removes the records with that uuid and deletes their two entries.
Result<void> remove_account_record(const AccountStore& store, std::string_view uuid);
Result<void> remove_account_record(std::string_view uuid);

}  // namespace qv
