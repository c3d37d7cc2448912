#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// One entry of a credential store, addressed by service and user name. Only
// open_credential_entry makes one, so every entry has a user name that fits
// the platform limit.
class CredentialEntry {
 public:
  const std::string& service() const { return service_; }
  const std::string& user() const { return user_; }

 private:
  friend std::expected<CredentialEntry, std::string> open_credential_entry(std::string service, std::string user);
  CredentialEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}
  std::string service_;
  std::string user_;
};

// The entry, or the client's refusal of a user name above 513 bytes.
std::expected<CredentialEntry, std::string> open_credential_entry(std::string service, std::string user);

// A store of secret texts. Every store answers with the limits and error texts
// of the Windows credential client, so the desktop's store and the in-memory
// one behave alike: a secret may take at most 2,560 bytes as UTF-16, and a
// stored secret that is not UTF-8 is an error, not a text. Failures are the
// client's own texts.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret, or nothing when the entry does not exist.
  std::expected<std::optional<std::string>, std::string> read(const CredentialEntry& entry);
  // Creates the entry or replaces its secret.
  std::expected<void, std::string> write(const CredentialEntry& entry, std::string_view secret);
  // Removes the entry; a missing entry is success.
  std::expected<void, std::string> erase(const CredentialEntry& entry);

 protected:
  // The stored bytes, unchecked; nothing when the entry does not exist.
  virtual std::expected<std::optional<std::string>, std::string> read_secret(const CredentialEntry& entry) = 0;
  virtual std::expected<void, std::string> write_secret(const CredentialEntry& entry, std::string_view secret) = 0;
  // A missing entry is success.
  virtual std::expected<void, std::string> erase_secret(const CredentialEntry& entry) = 0;
};

// The client's texts for a store that cannot be reached and for any other
// failing call, around the system's own detail.
std::string secure_storage_unreachable(std::string_view detail);
std::string secure_storage_failure(std::string_view detail);

// The store the launcher uses: the desktop's Secret Service unless start-up
// chose another.
CredentialStore& credential_store();

// Chooses the store for the rest of the process; called once at start-up,
// before any command runs.
void use_credential_store(std::unique_ptr<CredentialStore> store);

}  // namespace qv
