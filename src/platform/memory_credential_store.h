#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/credential_store.h"

namespace qv {

// Entries kept in this process only: for tests and `qv-invoke --credentials memory`.
// Safe from any thread.
class MemoryCredentialStore : public CredentialStore {
 protected:
  std::expected<std::optional<std::string>, std::string> read_secret(const CredentialEntry& entry) override;
  std::expected<void, std::string> write_secret(const CredentialEntry& entry, std::string_view secret) override;
  std::expected<void, std::string> erase_secret(const CredentialEntry& entry) override;

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

}  // namespace qv
