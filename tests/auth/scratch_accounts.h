#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "platform/memory_credential_store.h"
#include "storage/account_service.h"
#include "storage/account_store.h"
#include "storage/account_tokens.h"

namespace qv::test {

// An account store of its own: a scratch data folder and an in-memory credential store.
struct ScratchAccounts {
  std::filesystem::path dir = make_dir();
  MemoryCredentialStore credentials;
  AccountStore store{dir, credentials};

  ScratchAccounts() = default;
  ScratchAccounts(const ScratchAccounts&) = delete;
  ScratchAccounts& operator=(const ScratchAccounts&) = delete;
  ~ScratchAccounts() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::optional<std::string> token(const std::string& uuid, const std::string& field) {
    return *load_account_token(credentials, uuid, field);
  }
  void put_token(const std::string& uuid, const std::string& field, const std::string& token) {
    (void)store_account_token(credentials, uuid, field, token);
  }
  // The stored records as listed (no tokens); an empty list when there is no file.
  Json listed() { return *list_accounts(store); }

 private:
  static std::filesystem::path make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-auth-accounts-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }
};

}  // namespace qv::test
