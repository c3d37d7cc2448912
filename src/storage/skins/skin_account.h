#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "storage/account_store.h"
#include "storage/skins/skin_rules.h"

namespace qv {

// The account's stored record with its tokens, as the account store loads it
// under its lock: nothing when no record has that uuid byte for byte. A
// failing store is its error's display text.
std::expected<std::optional<Json>, std::string> load_skin_account(const AccountStore& store, const AccountId& id);

// The same, "Account was not found" when there is none.
std::expected<Json, std::string> find_skin_account(const AccountStore& store, const AccountId& id);

// Hands the changed record to the account store, which merges its keys into
// the stored one; the error is the store's display text.
std::expected<void, std::string> save_skin_account(const AccountStore& store, const Json& record);

}  // namespace qv
