/*
 * Bridges the skin code and the account store: records are looked up by the account id's exact
 * text, and store failures become their display text, so skin callers deal only in plain strings.
 */
#include "storage/skins/skin_account.h"

#include "storage/account_list.h"
#include "storage/account_service.h"

namespace qv {

std::expected<std::optional<Json>, std::string> load_skin_account(const AccountStore& store, const AccountId& id) {
  auto accounts = list_accounts(store);
  if (!accounts) return std::unexpected(accounts.error().display());
  return find_account_by_uuid(*accounts, id.text());
}

std::expected<Json, std::string> find_skin_account(const AccountStore& store, const AccountId& id) {
  auto record = load_skin_account(store, id);
  if (!record) return std::unexpected(record.error());
  // An empty optional means the listing worked but held no matching record, which is told apart
  // from a store failure.
  if (!*record) return std::unexpected(std::string("Account was not found"));
  return std::move(**record);
}

std::expected<void, std::string> save_skin_keys(const AccountStore& store, const AccountId& id, const Json& keys) {
  auto saved = update_account_fields(store, id.text(), keys);
  if (!saved) return std::unexpected(saved.error().display());
  // An empty result here means the update ran but found no record with that id, which is told
  // apart from a store failure.
  if (!*saved) return std::unexpected(std::string("Account was not found"));
  return {};
}

}  // namespace qv
