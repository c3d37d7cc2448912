/*
 * The public CredentialStore methods apply the user-name limit, the secret-size limit and the
 * UTF-8 rule around a backend's protected hooks, with the error texts built here. credential_store
 * picks the process-wide store: the one installed through an atomic pointer, or else a
 * SecretServiceStore built on first use.
 */
#include "platform/credential_store.h"

#include <atomic>
#include <cstddef>
#include <fmt/format.h>

#include "core/utf8.h"
#include "platform/secret_service_store.h"

namespace qv {
namespace {

constexpr std::size_t kMaxUserNameBytes = 513;
constexpr std::size_t kMaxSecretUtf16Bytes = 2560;
constexpr std::string_view kNotUtf8 = "Data is not UTF-8 encoded";

std::string over_limit(std::string_view attribute, std::size_t limit) {
  return fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit);
}

// Bytes of valid UTF-8 text once encoded as UTF-16: four-byte sequences
// become surrogate pairs, everything else one code unit.
std::size_t utf16_byte_length(std::string_view text) {
  // "é" (two bytes) counts one unit and a four-byte character counts two, so they take 2 and 4
  // bytes as UTF-16. Continuation bytes are skipped, which gives a correct count only for valid
  // UTF-8.
  std::size_t units = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units * 2;
}

std::atomic<CredentialStore*> chosen_store{nullptr};

}  // namespace

std::expected<CredentialEntry, std::string> open_credential_entry(std::string service, std::string user) {
  if (user.size() > kMaxUserNameBytes) return std::unexpected(over_limit("user", kMaxUserNameBytes));
  return CredentialEntry(std::move(service), std::move(user));
}

std::expected<std::optional<std::string>, std::string> CredentialStore::read(const CredentialEntry& entry) {
  auto secret = read_secret(entry);
  // Only a present secret is checked; a backend error or a missing entry passes through unchanged.
  if (secret && *secret && !is_valid_utf8(**secret)) return std::unexpected(std::string(kNotUtf8));
  return secret;
}

std::expected<void, std::string> CredentialStore::write(const CredentialEntry& entry, std::string_view secret) {
  if (!is_valid_utf8(secret)) return std::unexpected(std::string(kNotUtf8));
  // Validity is checked first because the length count relies on well-formed sequences.
  if (utf16_byte_length(secret) > kMaxSecretUtf16Bytes) {
    return std::unexpected(over_limit("password encoded as UTF-16", kMaxSecretUtf16Bytes));
  }
  return write_secret(entry, secret);
}

std::expected<void, std::string> CredentialStore::erase(const CredentialEntry& entry) { return erase_secret(entry); }

std::string secure_storage_unreachable(std::string_view detail) {
  return fmt::format("Couldn't access platform secure storage: {}", detail);
}

std::string secure_storage_failure(std::string_view detail) {
  return fmt::format("Platform secure storage failure: {}", detail);
}

CredentialStore& credential_store() {
  // An installed store wins even after the system store has been built; the static local is
  // constructed only on first use, under C++'s thread-safe initialisation.
  if (CredentialStore* store = chosen_store.load()) return *store;
  static SecretServiceStore system_store;
  return system_store;
}

void use_credential_store(std::unique_ptr<CredentialStore> store) {
  // Kept for the life of the process: command threads may still hold it at exit.
  chosen_store.store(store.release());
}

}  // namespace qv
