#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "platform/credential_store.h"

namespace qv {

// An account's tokens are entries of the credential store: service
// "Ferrowick", user name "{uuid}_{field}" with the uuid text exactly as the
// record holds it and the field "access_token" or "refresh_token". Writes
// happen only under the accounts lock. Every failure is a Storage error.

inline constexpr std::string_view kCredentialService = "Ferrowick";

// The token, or nothing when the entry does not exist.
Result<std::optional<std::string>> load_account_token(CredentialStore& store, std::string_view uuid,
                                                      std::string_view field);
Result<void> store_account_token(CredentialStore& store, std::string_view uuid, std::string_view field,
                                 std::string_view token);
// A missing entry is success.
Result<void> delete_account_token(CredentialStore& store, std::string_view uuid, std::string_view field);

// The checked read before a launch: the uuid must be a UUID text and the field
// one of the two token fields. Reads without the accounts lock.
Result<std::optional<std::string>> get_account_token(CredentialStore& store, std::string_view uuid,
                                                     std::string_view field);

// Nothing for an absent value and for the placeholders "", "0" and "***",
// which stand for no token; any other text unchanged.
std::optional<std::string> non_placeholder_token(const std::optional<std::string>& token);

// What an account's two entries held before an operation changed them.
struct PreviousTokens {
  std::optional<std::string> access;
  std::optional<std::string> refresh;
};

// Reads both entries, access first; the first error ends the read.
Result<PreviousTokens> load_account_tokens(CredentialStore& store, std::string_view uuid);

// Puts both entries back: each is stored when it held a token, else deleted.
// Both steps run whatever the first gives.
Result<void> restore_account_tokens(CredentialStore& store, std::string_view uuid, const PreviousTokens& previous);

}  // namespace qv
