#include "storage/account_service.h"

#include <fmt/format.h>
#include <optional>
#include <string>

#include "core/uuid_text.h"
#include "storage/account_list.h"
#include "storage/account_record.h"
#include "storage/account_tokens.h"
#include "storage/account_temporaries.h"
#include "storage/accounts_file.h"
#include "storage/token_migration.h"

namespace qv {
namespace {

// The accounts lock of one operation and the list as read under it.
struct LockedAccounts {
  AccountsLock lock;
  Json accounts;
};

// Takes the lock, repairs what a killed writer left, reads the list again and
// migrates any token left in it. After a repair the list is written back, so
// that both files hold the same bytes and no token.
Result<LockedAccounts> lock_and_read(const AccountStore& store) {
  auto lock = lock_accounts(store.data_dir);
  if (!lock) return fail(std::move(lock.error()));
  auto repaired = recover_interrupted_writes(store.data_dir);
  if (!repaired) return fail(std::move(repaired.error()));
  auto accounts = read_accounts_file(store.data_dir);
  if (!accounts) return fail(std::move(accounts.error()));
  if (auto migrated = migrate_plaintext_tokens(store, *accounts); !migrated) return fail(std::move(migrated.error()));
  if (*repaired) {
    auto written = write_accounts_file(store.data_dir, *accounts);
    if (!written) return fail(std::move(written.error()));
  }
  return LockedAccounts{std::move(*lock), std::move(*accounts)};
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

// An incoming record checked, its tokens taken out.
struct IncomingSave {
  std::string uuid;
  std::string type;
  std::optional<std::string> access;
  std::optional<std::string> refresh;
  Json record;  // without tokens and keys a stored record may not keep
};

Result<IncomingSave> prepare_save(const Json& incoming) {
  if (auto checked = check_incoming_record(incoming); !checked) return fail(std::move(checked.error()));
  auto access = incoming_token(incoming, kAccessTokenKey);
  if (!access) return fail(std::move(access.error()));
  auto refresh = incoming_token(incoming, kRefreshTokenKey);
  if (!refresh) return fail(std::move(refresh.error()));
  Json record = incoming;
  remove_unknown_account_fields(record);
  return IncomingSave{*string_member(incoming, "uuid"), *string_member(incoming, "type"), std::move(*access),
                      std::move(*refresh), std::move(record)};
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

// Merges the record into the list read under the lock, then changes the
// entries and writes the list.
Result<void> commit_save(const AccountStore& store, Json& accounts, IncomingSave save) {
  merge_record(accounts, save.uuid, std::move(save.record));
  if (auto valid = validate_accounts(accounts); !valid) return valid;
  auto previous = load_account_tokens(store.credentials, save.uuid);
  if (!previous) return fail(std::move(previous.error()));
  const auto change_entries = [&] { return change_tokens(store, save.uuid, save.type, save.access, save.refresh); };
  return commit(store, save.uuid, *previous, change_entries, accounts);
}

// What a session refresh may change of the freshest stored record: the keys
// of the sign-in, never those that only the skin store writes, nor the arm
// model of a custom skin. An answer without a user name keeps the stored one,
// as the refresh keeps the uuid.
Json renewed_record(const Json& accounts, Json record) {
  for (const char* key : {"has_custom_skin", "skin_filename", "skin_updated_at"}) record.erase(key);
  const std::string* uuid = string_member(record, "uuid");
  const auto index = uuid ? find_account_index(accounts, *uuid) : std::nullopt;
  if (!index) return record;
  const Json& stored = accounts[*index];
  const auto username = record.find("username");
  const std::string* stored_username = string_member(stored, "username");
  if ((username == record.end() || username->is_null()) && stored_username) record["username"] = *stored_username;
  const auto custom = stored.find("has_custom_skin");
  if (custom != stored.end() && *custom == true) record.erase("skin_model");
  return record;
}

template <class Operation>
auto with_launcher_store(Operation operation) -> decltype(operation(std::declval<const AccountStore&>())) {
  auto store = launcher_account_store();
  if (!store) return fail(std::move(store.error()));
  return operation(*store);
}

}  // namespace

Result<Json> list_accounts(const AccountStore& store) {
  auto locked = lock_and_read(store);
  if (!locked) return fail(std::move(locked.error()));
  // nlohmann::json orders object keys bytewise.
  return Json(nlohmann::json(locked->accounts));
}

Result<void> save_account(const AccountStore& store, const Json& incoming) {
  auto save = prepare_save(incoming);
  if (!save) return fail(std::move(save.error()));
  auto locked = lock_and_read(store);
  if (!locked) return fail(std::move(locked.error()));
  return commit_save(store, locked->accounts, std::move(*save));
}

Result<void> save_renewed_account(const AccountStore& store, const Json& renewed) {
  auto locked = lock_and_read(store);
  if (!locked) return fail(std::move(locked.error()));
  auto save = prepare_save(renewed_record(locked->accounts, renewed));
  if (!save) return fail(std::move(save.error()));
  return commit_save(store, locked->accounts, std::move(*save));
}

Result<bool> update_account_fields(const AccountStore& store, std::string_view uuid, const Json& fields) {
  auto locked = lock_and_read(store);
  if (!locked) return fail(std::move(locked.error()));
  Json& accounts = locked->accounts;
  const auto index = find_account_index(accounts, uuid);
  if (!index) return false;
  for (const auto& [key, value] : fields.items()) accounts[*index][key] = value;
  if (auto valid = validate_accounts(accounts); !valid) return fail(std::move(valid.error()));
  if (auto written = write_accounts_file(store.data_dir, accounts); !written) return fail(std::move(written.error()));
  return true;
}

Result<Json> load_accounts_with_tokens(const AccountStore& store) {
  auto locked = lock_and_read(store);
  if (!locked) return fail(std::move(locked.error()));
  for (Json& record : locked->accounts) {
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
  return std::move(locked->accounts);
}

Result<void> remove_account_record(const AccountStore& store, std::string_view uuid) {
  if (!is_uuid_text(uuid)) return fail(AppError::storage("Account has an invalid uuid"));
  auto locked = lock_and_read(store);
  if (!locked) return fail(std::move(locked.error()));
  retain_other_accounts(locked->accounts, uuid);
  auto previous = load_account_tokens(store.credentials, uuid);
  if (!previous) return fail(std::move(previous.error()));
  return commit(
      store, uuid, *previous, [&] { return delete_tokens(store, uuid); }, locked->accounts);
}

Result<Json> list_accounts() {
  return with_launcher_store([](const AccountStore& store) { return list_accounts(store); });
}

Result<void> save_account(const Json& record) {
  return with_launcher_store([&](const AccountStore& store) { return save_account(store, record); });
}

Result<void> save_renewed_account(const Json& record) {
  return with_launcher_store([&](const AccountStore& store) { return save_renewed_account(store, record); });
}

Result<Json> load_accounts_with_tokens() {
  return with_launcher_store([](const AccountStore& store) { return load_accounts_with_tokens(store); });
}

Result<void> remove_account_record(std::string_view uuid) {
  return with_launcher_store([&](const AccountStore& store) { return remove_account_record(store, uuid); });
}

}  // namespace qv
