#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "core/json.h"
#include "platform/memory_credential_store.h"
#include "storage/account_store.h"
#include "storage/account_tokens.h"

namespace qv::test {

// One credential-store call as a fault sees it.
struct StoreCall {
  enum Kind { Read, Write, Erase } kind;
  std::string user;
  int number = 0;  // 1-based, over every call since the store was made
};

// The in-memory store, with a fault that can fail any call by its number,
// kind or entry. Calls are counted whether they fail or not.
class FaultyCredentialStore final : public MemoryCredentialStore {
 public:
  // The fault answers a failure text, or nothing to let the call through.
  std::function<std::optional<std::string>(const StoreCall&)> fault;
  int calls = 0;

  // The token under "{uuid}_{field}", read past any fault.
  std::optional<std::string> peek(const std::string& uuid, const std::string& field) {
    return *MemoryCredentialStore::read_secret(entry(uuid + "_" + field));
  }
  // Puts a token in place past any fault.
  void put(const std::string& uuid, const std::string& field, const std::string& token) {
    (void)MemoryCredentialStore::write_secret(entry(uuid + "_" + field), token);
  }

 protected:
  std::expected<std::optional<std::string>, std::string> read_secret(const CredentialEntry& e) override {
    if (auto failure = check(StoreCall::Read, e)) return std::unexpected(*failure);
    return MemoryCredentialStore::read_secret(e);
  }
  std::expected<void, std::string> write_secret(const CredentialEntry& e, std::string_view secret) override {
    if (auto failure = check(StoreCall::Write, e)) return std::unexpected(*failure);
    return MemoryCredentialStore::write_secret(e, secret);
  }
  std::expected<void, std::string> erase_secret(const CredentialEntry& e) override {
    if (auto failure = check(StoreCall::Erase, e)) return std::unexpected(*failure);
    return MemoryCredentialStore::erase_secret(e);
  }

 private:
  static CredentialEntry entry(std::string user) {
    return *open_credential_entry(std::string(kCredentialService), std::move(user));
  }
  std::optional<std::string> check(StoreCall::Kind kind, const CredentialEntry& e) {
    const StoreCall call{kind, e.user(), ++calls};
    return fault ? fault(call) : std::nullopt;
  }
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch data folder (not yet created) with a faulty in-memory store.
class AccountStoreFixture {
 public:
  AccountStoreFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-accounts-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~AccountStoreFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  AccountStoreFixture(const AccountStoreFixture&) = delete;
  AccountStoreFixture& operator=(const AccountStoreFixture&) = delete;

  FaultyCredentialStore credentials;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / "Ferrowick"; }
  std::filesystem::path main_file() const { return data_dir() / "accounts.json"; }
  std::filesystem::path backup_file() const { return data_dir() / "accounts.bak"; }
  AccountStore store() { return AccountStore{data_dir(), credentials}; }

  // Both files holding this text, as a finished write leaves them.
  void store_files(const std::string& text) {
    std::filesystem::create_directories(data_dir());
    write_text(main_file(), text);
    write_text(backup_file(), text);
  }

  // The names in the data folder other than the two account files and the lock file.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
      const std::string name = entry.path().filename().string();
      if (name != "accounts.json" && name != "accounts.bak" && name != "accounts.lock") names.push_back(name);
    }
    return names;
  }

 private:
  std::filesystem::path root_;
};

// A valid microsoft record with a uuid derived from `n`, its keys in the
// order the file form gives them.
inline Json microsoft_record(int n, const std::string& name = "Player") {
  const std::string digits = std::to_string(n);
  return Json{{"type", "microsoft"},
              {"username", name + digits},
              {"uuid", "aaaaaaaa-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits}};
}

// The record with one field set to `value`.
inline Json with(Json record, const std::string& key, Json value) {
  record[key] = std::move(value);
  return record;
}

}  // namespace qv::test
