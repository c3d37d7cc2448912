/*
 * Moves plaintext tokens out of account records into the credential store one field at a time.
 * Each change is logged with the entry's prior value, so any failure, including the final rewrite
 * of accounts.json, can be undone in reverse. The JSON array is edited in place, and the file is
 * written only when at least one token key was removed.
 */
#include "storage/token_migration.h"

#include <fmt/format.h>
#include <ranges>

#include "storage/account_record.h"
#include "storage/account_tokens.h"
#include "storage/accounts_file.h"

namespace qv {
namespace {

// The migration step's failure with the rollback's outcome.
AppError failed_with_rollback(std::string_view what, const AppError& error, CredentialStore& credentials,
                              const std::vector<TokenChange>& changes) {
  auto rollback = rollback_token_migration(credentials, changes);
  return AppError::storage(
      fmt::format("{}: {}; rollback: {}", what, error.display(), rollback ? "" : rollback.error().display()));
}

}  // namespace

Result<void> migrate_plaintext_tokens(const AccountStore& store, Json& accounts) {
  if (!accounts.is_array()) return fail(AppError::storage("accounts.json is not an array"));
  std::vector<TokenChange> changes;
  bool removed_any = false;
  for (Json& record : accounts) {
    auto uuid_member = record.find("uuid");
    if (uuid_member == record.end() || !uuid_member->is_string()) {
      return fail(AppError::storage("Saved account has no uuid"));
    }
    if (!record.is_object()) continue;
    const std::string uuid = uuid_member->get<std::string>();
    // Offline accounts and placeholder or non-string values yield no token, so their credential
    // entry is deleted instead of stored.
    const bool offline = record.contains("type") && record["type"] == "offline";
    for (std::string_view field : {kAccessTokenKey, kRefreshTokenKey}) {
      auto member = record.find(field);
      if (member == record.end()) continue;
      std::optional<std::string> token;
      if (!offline && member->is_string()) token = non_placeholder_token(member->get<std::string>());
      record.erase(member);
      removed_any = true;

      // The prior value is read before the store changes, so rollback can put it back; a failed
      // read undoes the changes already made.
      auto previous = load_account_token(store.credentials, uuid, field);
      if (!previous) {
        return fail(failed_with_rollback("Failed to inspect credentials before migration", previous.error(),
                                         store.credentials, changes));
      }
      auto changed = token ? store_account_token(store.credentials, uuid, field, *token)
                           : delete_account_token(store.credentials, uuid, field);
      if (!changed) {
        return fail(failed_with_rollback("Failed to migrate plaintext account credentials", changed.error(),
                                         store.credentials, changes));
      }
      // Only a change that succeeded is logged, so rollback never touches the entry whose update
      // just failed.
      changes.push_back({uuid, std::string(field), std::move(*previous)});
    }
  }
  if (!removed_any) return {};
  if (auto written = write_accounts_file(store.data_dir, accounts); !written) {
    return fail(failed_with_rollback("Failed to remove plaintext credentials from accounts.json", written.error(),
                                     store.credentials, changes));
  }
  return {};
}

Result<void> rollback_token_migration(CredentialStore& credentials, const std::vector<TokenChange>& changes) {
  std::vector<std::string> failures;
  // Going last first matters when two records share a uuid: the first change's saved value, the
  // state before migration, is written last and stays.
  for (const TokenChange& change : changes | std::views::reverse) {
    auto restored = change.previous ? store_account_token(credentials, change.uuid, change.field, *change.previous)
                                    : delete_account_token(credentials, change.uuid, change.field);
    // A failed restore is collected rather than returned, so the remaining entries still get their
    // turn.
    if (!restored) failures.push_back(restored.error().display());
  }
  if (failures.empty()) return {};
  return fail(AppError::storage(fmt::format("Credential migration rollback failed: {}", fmt::join(failures, "; "))));
}

}  // namespace qv
