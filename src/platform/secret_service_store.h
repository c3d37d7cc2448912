#pragma once

#include <chrono>

#include "platform/credential_store.h"
#include "platform/timed_call_queue.h"

namespace qv {

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
// An entry is the item whose attributes are `service` and `account` (the
// entry's user name). Every call runs on the store's own thread under a time-out, so a
// service that never answers gives an error instead of a hang.
class SecretServiceStore final : public CredentialStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

  explicit SecretServiceStore(std::chrono::milliseconds timeout = kDefaultTimeout);

 protected:
  std::expected<std::optional<std::string>, std::string> read_secret(const CredentialEntry& entry) override;
  std::expected<void, std::string> write_secret(const CredentialEntry& entry, std::string_view secret) override;
  std::expected<void, std::string> erase_secret(const CredentialEntry& entry) override;

 private:
  template <class T>
  std::expected<T, std::string> run(std::function<std::expected<T, std::string>(std::stop_token)> call);

  std::chrono::milliseconds timeout_;
  TimedCallQueue calls_;
};

}  // namespace qv
