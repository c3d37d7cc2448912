/*
 * Helpers over the stored account list, a JSON array of records matched by their "uuid" string.
 * They look up an account, drop every record with a given uuid, and strip fields that are not in
 * kStoredAccountKeys. A list that is not an array is treated as empty, and a list given to
 * retain_other_accounts is left as it is.
 */
#include "storage/account_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "storage/account_record.h"

namespace qv {
namespace {

// A record with no uuid, or a uuid that is not a string, never matches.
bool has_uuid(const Json& record, std::string_view uuid) {
  auto member = record.find("uuid");
  return member != record.end() && member->is_string() && member->get_ref<const std::string&>() == uuid;
}

}  // namespace

std::optional<std::size_t> find_account_index(const Json& accounts, std::string_view uuid) {
  if (!accounts.is_array()) return std::nullopt;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    // Returns the first match, so duplicate uuids after it are not reported.
    if (has_uuid(accounts[i], uuid)) return i;
  }
  return std::nullopt;
}

std::optional<Json> find_account_by_uuid(const Json& accounts, std::string_view uuid) {
  auto index = find_account_index(accounts, uuid);
  if (!index) return std::nullopt;
  // Returns a copy; changing it does not touch the list.
  return accounts[*index];
}

void retain_other_accounts(Json& accounts, std::string_view uuid) {
  if (!accounts.is_array()) return;
  Json kept = Json::array();
  for (Json& record : accounts) {
    // Every record with the uuid is dropped, including duplicates. The moved-from records vanish
    // when the list is replaced below.
    if (!has_uuid(record, uuid)) kept.push_back(std::move(record));
  }
  accounts = std::move(kept);
}

void remove_unknown_account_fields(Json& record) {
  if (!record.is_object()) return;
  // Keys are collected first, because erasing while iterating items() would break the loop.
  std::vector<std::string> unknown;
  for (const auto& [key, value] : record.items()) {
    if (std::ranges::find(kStoredAccountKeys, key) == kStoredAccountKeys.end()) unknown.push_back(key);
  }
  for (const std::string& key : unknown) record.erase(key);
}

}  // namespace qv
