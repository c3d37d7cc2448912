/*
 * Keeps secrets in a map keyed by service and user, and each call holds the one mutex for its
 * whole lookup or change.
 */
#include "platform/memory_credential_store.h"

namespace qv {

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::read_secret(
    const CredentialEntry& entry) {
  std::lock_guard lock(mutex_);
  auto found = secrets_.find({entry.service(), entry.user()});
  // A missing entry is a success with no value, not an error.
  if (found == secrets_.end()) return std::optional<std::string>();
  return found->second;
}

std::expected<void, std::string> MemoryCredentialStore::write_secret(const CredentialEntry& entry,
                                                                     std::string_view secret) {
  std::lock_guard lock(mutex_);
  secrets_[{entry.service(), entry.user()}] = std::string(secret);
  return {};
}

std::expected<void, std::string> MemoryCredentialStore::erase_secret(const CredentialEntry& entry) {
  std::lock_guard lock(mutex_);
  // Erasing an entry that is absent is not an error.
  secrets_.erase({entry.service(), entry.user()});
  return {};
}

}  // namespace qv
