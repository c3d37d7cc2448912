#include "storage/account_service.h"

#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <string>

#include "core/uuid_text.h"
#include "storage/account_list.h"
#include "storage/account_record.h"
#include "storage/account_tokens.h"
#include "storage/accounts_file.h"
#include "storage/token_migration.h"

namespace qv {
namespace {

// Every operation reads the list again and migrates any token left in it.
Result<Json> read_migrated_accounts(const AccountStore& store) {
  auto accounts = read_accounts_file(store.data_dir);
  if (!accounts) return fail(std::move(accounts.error()));
  if (auto migrated = migrate_plaintext_tokens(store, *accounts); !migrated) return fail(std::move(migrated.error()));
  return std::move(*accounts);
}

// The failure of a step after the entries changed, once they are put back.
AppError after_restoring_tokens(const AccountStore& store, std::string_view uuid, const PreviousTokens& previous,
                                AppError error) {
  auto restored = restore_account_tokens(store.credentials, uuid, previous);
  if (restored) return error;
  return AppError::storage(fmt::format("{}; {}", error.display(), restored.error().display()));
}

const std::string* string_member(const Json& record, std::string_view key) {
  auto member = record.find(key);
  if (member == record.end() || !member->is_string()) return nullptr;
  return &member->get_ref<const std::string&>();
}

// The incoming record's token for one field, placeholders counting as none.
Result<std::optional<std::string>> incoming_token(const Json& record, std::string_view field) {
  const std::string* text = string_member(record, field);
  std::optional<std::string> token = text ? non_placeholder_token(*text) : std::nullopt;
  if (token && token->size() > kMaxAccountTokenBytes) return fail(AppError::storage("Account token is too large"));
  return token;
}

Result<void> check_incoming_record(const Json& record) {
  const std::string* uuid = string_member(record, "uuid");
  if (!uuid) return fail(AppError::storage("Account has no uuid"));
  if (!is_uuid_text(*uuid)) return fail(AppError::storage("Account has an invalid uuid"));
  const std::string* username = string_member(record, "username");
  if (!username) return fail(AppError::storage("Account has no username"));
  if (!is_account_username(*username)) return fail(AppError::storage("Account has an invalid username"));
  const std::string* type = string_member(record, "type");
  if (!type) return fail(AppError::storage("Account has no type"));
  if (!is_account_type(*type)) return fail(AppError::storage("Account has an invalid type"));
  return {};
}

void merge_record(Json& accounts, const std::string& uuid, Json record) {
  auto index = find_account_index(accounts, uuid);
  if (!index) {
    accounts.push_back(std::move(record));
    return;
  }
  Json& stored = accounts[*index];
  if (!stored.is_object() || !record.is_object()) {
    stored = std::move(record);
    return;
  }
  for (auto& [key, value] : record.items()) stored[key] = std::move(value);
}

// The entry changes of a save: an offline account keeps none; the others
// store each token given and keep an entry for which none is given.
Result<void> change_tokens(const AccountStore& store, std::string_view uuid, std::string_view type,
                           const std::optional<std::string>& access, const std::optional<std::string>& refresh) {
  if (type == "offline") {
    if (auto deleted = delete_account_token(store.credentials, uuid, kAccessTokenKey); !deleted) return deleted;
    return delete_account_token(store.credentials, uuid, kRefreshTokenKey);
  }
  if (access) {
    if (auto stored = store_account_token(store.credentials, uuid, kAccessTokenKey, *access); !stored) return stored;
  }
  if (refresh) return store_account_token(store.credentials, uuid, kRefreshTokenKey, *refresh);
  return {};
}

Result<void> delete_tokens(const AccountStore& store, std::string_view uuid) {
  if (auto deleted = delete_account_token(store.credentials, uuid, kAccessTokenKey); !deleted) return deleted;
  return delete_account_token(store.credentials, uuid, kRefreshTokenKey);
}

// Runs the entry changes and the file write; a failure of either puts the
// entries back as `previous` holds them.
template <class ChangeTokens>
Result<void> commit(const AccountStore& store, std::string_view uuid, const PreviousTokens& previous,
                    ChangeTokens change_entries, const Json& accounts) {
  auto committed = change_entries();
  if (committed) committed = write_accounts_file(store.data_dir, accounts);
  if (!committed) return fail(after_restoring_tokens(store, uuid, previous, std::move(committed.error())));
  return {};
}

template <class Operation>
auto with_launcher_store(Operation operation) -> decltype(operation(std::declval<const AccountStore&>())) {
  auto store = launcher_account_store();
  if (!store) return fail(std::move(store.error()));
  return operation(*store);
}

}  // namespace

Result<Json> list_accounts(const AccountStore& store) {
  std::lock_guard lock(accounts_lock());
  auto accounts = read_migrated_accounts(store);
  if (!accounts) return fail(std::move(accounts.error()));
  // nlohmann::json orders object keys bytewise.
  return Json(nlohmann::json(*accounts));
}

Result<void> save_account(const AccountStore& store, const Json& incoming) {
  std::lock_guard lock(accounts_lock());
  if (auto checked = check_incoming_record(incoming); !checked) return checked;
  auto access = incoming_token(incoming, kAccessTokenKey);
  if (!access) return fail(std::move(access.error()));
  auto refresh = incoming_token(incoming, kRefreshTokenKey);
  if (!refresh) return fail(std::move(refresh.error()));
  const std::string uuid = incoming["uuid"].get<std::string>();
  const std::string type = incoming["type"].get<std::string>();

  Json record = incoming;
  remove_unknown_account_fields(record);

  auto accounts = read_migrated_accounts(store);
  if (!accounts) return fail(std::move(accounts.error()));
  merge_record(*accounts, uuid, std::move(record));
  if (auto valid = validate_accounts(*accounts); !valid) return valid;

  auto previous = load_account_tokens(store.credentials, uuid);
  if (!previous) return fail(std::move(previous.error()));
  return commit(
      store, uuid, *previous, [&] { return change_tokens(store, uuid, type, *access, *refresh); }, *accounts);
}

Result<Json> load_accounts_with_tokens(const AccountStore& store) {
  std::lock_guard lock(accounts_lock());
  auto accounts = read_migrated_accounts(store);
  if (!accounts) return fail(std::move(accounts.error()));
  for (Json& record : *accounts) {
    const std::string* member = string_member(record, "uuid");
    if (!member) continue;
    // A copy: adding the token keys may move the record's members.
    const std::string uuid = *member;
    for (std::string_view field : {kAccessTokenKey, kRefreshTokenKey}) {
      auto token = load_account_token(store.credentials, uuid, field);
      if (!token) return fail(std::move(token.error()));
      if (*token) record[std::string(field)] = std::move(**token);
    }
  }
  return std::move(*accounts);
}

Result<void> remove_account_record(const AccountStore& store, std::string_view uuid) {
  std::lock_guard lock(accounts_lock());
  if (!is_uuid_text(uuid)) return fail(AppError::storage("Account has an invalid uuid"));
  auto accounts = read_migrated_accounts(store);
  if (!accounts) return fail(std::move(accounts.error()));
  retain_other_accounts(*accounts, uuid);
  auto previous = load_account_tokens(store.credentials, uuid);
  if (!previous) return fail(std::move(previous.error()));
  return commit(
      store, uuid, *previous, [&] { return delete_tokens(store, uuid); }, *accounts);
}

Result<Json> list_accounts() {
  return with_launcher_store([](const AccountStore& store) { return list_accounts(store); });
}

Result<void> save_account(const Json& record) {
  return with_launcher_store([&](const AccountStore& store) { return save_account(store, record); });
}

Result<Json> load_accounts_with_tokens() {
  return with_launcher_store([](const AccountStore& store) { return load_accounts_with_tokens(store); });
}

Result<void> remove_account_record(std::string_view uuid) {
  return with_launcher_store([&](const AccountStore& store) { return remove_account_record(store, uuid); });
}

}  // namespace qv
