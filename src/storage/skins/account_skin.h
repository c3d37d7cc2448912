#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"
#include "storage/account_store.h"

namespace qv {

// The preview of an account's skin: its custom skin when the file is there,
// else the skin its Microsoft or Ely.by profile publishes, fetched anew each
// time through the skin hosts only. Answers {uuid, has_custom_skin,
// skin_source, skin_model, data_url, width, height}, or null when there is no
// skin to show (no such account, an offline account without custom skin, a
// profile without skin). Every remote skin passes the PNG rules too.
std::expected<Json, std::string> get_account_skin(const AccountStore& store, std::string_view uuid);

}  // namespace qv
