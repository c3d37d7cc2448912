/*
 * Reads, writes and deletes an account's two tokens as credential-store entries, one entry per
 * uuid and field. Every public call opens its entry through open_token_entry, makes one store
 * call, and wraps any failure text in a Storage error. get_account_token checks the uuid and field
 * and then does the plain load; the other calls take any text. load_account_tokens and
 * restore_account_tokens are meant as a pair around an operation: the first captures both entries,
 * and the second puts them back through put_token.
 */
#include "storage/account_tokens.h"

#include <fmt/format.h>

#include "core/uuid_text.h"
#include "storage/account_record.h"

namespace qv {
namespace {

Result<CredentialEntry> open_token_entry(std::string_view uuid, std::string_view field) {
  // The user name joins uuid and field with an underscore, so uuid U and field "refresh_token"
  // give "U_refresh_token"; nothing here checks either part.
  auto entry = open_credential_entry(std::string(kCredentialService), fmt::format("{}_{}", uuid, field));
  if (!entry) return fail(AppError::storage(fmt::format("Failed to open credential store: {}", entry.error())));
  return std::move(*entry);
}

// Stores the token when there is one, else deletes the entry.
Result<void> put_token(CredentialStore& store, std::string_view uuid, std::string_view field,
                       const std::optional<std::string>& token) {
  // Deleting covers a record with no token: a missing entry counts as success, so restoring a
  // token that never existed does not fail.
  return token ? store_account_token(store, uuid, field, *token) : delete_account_token(store, uuid, field);
}

}  // namespace

Result<std::optional<std::string>> load_account_token(CredentialStore& store, std::string_view uuid,
                                                      std::string_view field) {
  auto entry = open_token_entry(uuid, field);
  if (!entry) return fail(std::move(entry.error()));
  // The store's optional passes through unchanged, so a missing entry reaches the caller as an
  // empty optional, not as an error.
  auto token = store.read(*entry);
  if (!token) return fail(AppError::storage(fmt::format("Failed to load account token: {}", token.error())));
  return std::move(*token);
}

Result<void> store_account_token(CredentialStore& store, std::string_view uuid, std::string_view field,
                                 std::string_view token) {
  auto entry = open_token_entry(uuid, field);
  if (!entry) return fail(std::move(entry.error()));
  auto written = store.write(*entry, token);
  if (!written) return fail(AppError::storage(fmt::format("Failed to store account token: {}", written.error())));
  return {};
}

Result<void> delete_account_token(CredentialStore& store, std::string_view uuid, std::string_view field) {
  auto entry = open_token_entry(uuid, field);
  if (!entry) return fail(std::move(entry.error()));
  auto erased = store.erase(*entry);
  if (!erased) return fail(AppError::storage(fmt::format("Failed to delete account token: {}", erased.error())));
  return {};
}

Result<std::optional<std::string>> get_account_token(CredentialStore& store, std::string_view uuid,
                                                     std::string_view field) {
  // Both checks run before any entry is opened, so a malformed uuid or an unknown field never
  // reaches the credential store.
  if (!is_uuid_text(uuid)) return fail(AppError::storage("Account has an invalid uuid"));
  if (field != kAccessTokenKey && field != kRefreshTokenKey) {
    return fail(AppError::storage("Unsupported account token field"));
  }
  return load_account_token(store, uuid, field);
}

std::optional<std::string> non_placeholder_token(const std::optional<std::string>& token) {
  // The absent case is tested first, so the dereferences that follow are always on a value; "***"
  // and "0" give nothing, while "abc" comes back as it is.
  if (!token || token->empty() || *token == "0" || *token == "***") return std::nullopt;
  return token;
}

Result<PreviousTokens> load_account_tokens(CredentialStore& store, std::string_view uuid) {
  // The access read comes first, and its failure returns before the refresh entry is touched.
  auto access = load_account_token(store, uuid, kAccessTokenKey);
  if (!access) return fail(std::move(access.error()));
  auto refresh = load_account_token(store, uuid, kRefreshTokenKey);
  if (!refresh) return fail(std::move(refresh.error()));
  return PreviousTokens{std::move(*access), std::move(*refresh)};
}

Result<void> restore_account_tokens(CredentialStore& store, std::string_view uuid, const PreviousTokens& previous) {
  // Both puts run before either result is checked, so a failed access restore still lets the
  // refresh entry be put back.
  auto access = put_token(store, uuid, kAccessTokenKey, previous.access);
  auto refresh = put_token(store, uuid, kRefreshTokenKey, previous.refresh);
  if (access && refresh) return {};
  // Each side that succeeded adds an empty string to the message, so only the failed steps carry
  // text.
  return fail(
      AppError::storage(fmt::format("Credential rollback failed: {}; {}", access ? "" : access.error().display(),
                                    refresh ? "" : refresh.error().display())));
}

}  // namespace qv
