#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "storage/account_store.h"
#include "storage/skins/skin_rules.h"

namespace qv {

// The account's stored record as the account store lists it under its lock,
// without tokens, which no skin work needs: nothing when no record has that
// uuid byte for byte. A failing store is its error's display text.
std::expected<std::optional<Json>, std::string> load_skin_account(const AccountStore& store, const AccountId& id);

// The same, "Account was not found" when there is none.
std::expected<Json, std::string> find_skin_account(const AccountStore& store, const AccountId& id);

// Sets the skin store's own keys on the freshest stored record, under the
// accounts lock, leaving every other key and the tokens as they stand then:
// a refresh saved since the record was read is kept. "Account was not found"
// when the record is gone; a failing store is its error's display text.
std::expected<void, std::string> save_skin_keys(const AccountStore& store, const AccountId& id, const Json& keys);

}  // namespace qv
