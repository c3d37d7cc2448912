#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace qv {

// Operations on an account list as a JSON value. A record matches a uuid
// when its `uuid` is a string equal to it byte for byte.

// The index of the first matching record.
std::optional<std::size_t> find_account_index(const Json& accounts, std::string_view uuid);

// A copy of the first matching record; nothing when the value is not a list
// or no record matches.
std::optional<Json> find_account_by_uuid(const Json& accounts, std::string_view uuid);

// Drops every matching record, keeping the order of the rest.
void retain_other_accounts(Json& accounts, std::string_view uuid);

// Drops every member of one record whose key a stored record may not keep
// (the token keys included).
void remove_unknown_account_fields(Json& record);

}  // namespace qv
