// The system credential store against real session buses: one with GNOME
// Keyring's Secret Service, one where nothing answers, one where the service
// never replies, and none at all. Each suite runs on its own bus (see
// CMakeLists.txt and run_in_session.sh).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/secret_service_store.h"
#include "qv_invoke_run.h"
#include "storage/account_service.h"
#include "storage/account_tokens.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves as the account uuid. The keyring item names are this id, an underscore and the token
// field.
constexpr const char* kUuid = "0123456789abcdef0123456789abcdef";

// A throwaway home folder, made unique by mkdtemp and deleted with everything in it when the
// object goes away.
class ScratchHome {
 public:
  ScratchHome() {
    std::string pattern = (fs::temp_directory_path() / "qv-keyring-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why a writable copy of the pattern is passed.
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchHome() {
    // Uses the error_code overload, so cleanup in a destructor cannot throw.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // Matches the XDG_DATA_HOME that invoke passes. The child process and this process therefore
  // read the same account files.
  fs::path data_dir() const { return path_ / "data" / "Ferrowick"; }

 private:
  fs::path path_;
};

// One qv-invoke run against the session's real credential store.
test::InvokeRun invoke(const ScratchHome& home, const std::string& command, const Json& args) {
  // Each path is quoted, so a temporary folder with spaces cannot split the environment
  // assignments.
  const std::string env = "HOME=" + test::shell_quote(home.path().string()) +
                          " XDG_DATA_HOME=" + test::shell_quote((home.path() / "data").string());
  return test::run_qv_invoke(QV_INVOKE_PATH, {command, args.dump()}, env);
}

// The secret of the item with these attributes, looked up directly: whatever
// schema name it carries.
std::optional<std::string> keyring_item(const std::string& account) {
  // SECRET_SCHEMA_DONT_MATCH_NAME drops the schema name from the search, so only the two
  // attributes must match. The value-initialised schema leaves the remaining attribute slots
  // empty, which ends the list. The schema is built once, on first use.
  static const SecretSchema any_schema = [] {
    SecretSchema schema{};
    schema.name = "any";
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  GError* error = nullptr;
  // The attribute name/value pairs end with nullptr, as libsecret's variadic calls require.
  gchar* secret = secret_password_lookup_sync(&any_schema, nullptr, &error, "service", "Ferrowick", "account",
                                              account.c_str(), nullptr);
  // A lookup error fails the test, but the function still returns. A null secret with no error
  // means no such item.
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  if (!secret) return std::nullopt;
  std::string text = secret;
  // The secret was allocated by libsecret and is released through its own free function once
  // copied.
  secret_password_free(secret);
  return text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Saves through a separate qv-invoke process, checks the keyring directly, reads back in this
// process, then removes through another child run.
TEST(SystemKeyring, TokensLiveInTheSecretServiceAndGoWithTheAccount) {
  ScratchHome home;
  const Json account = {{"uuid", kUuid},
                        {"username", "Keyring_1"},
                        {"type", "microsoft"},
                        {"access_token", "keyring-access"},
                        {"refresh_token", "keyring-refresh"}};
  const test::InvokeRun saved = invoke(home, "save_account", {{"account", account}});
  ASSERT_EQ(saved.status, 0) << (saved.lines.empty() ? "" : saved.lines.back().dump());

  // Items named by design: service "Ferrowick", account "{uuid}_{field}".
  EXPECT_EQ(keyring_item(std::string(kUuid) + "_access_token"), "keyring-access");
  EXPECT_EQ(keyring_item(std::string(kUuid) + "_refresh_token"), "keyring-refresh");
  // Both token values share the prefix "keyring-", so one search proves neither reached the
  // accounts file.
  EXPECT_EQ(read_text(home.data_dir() / "accounts.json").find("keyring-"), std::string::npos);

  // Read back by this process, another than the one that saved.
  const AccountStore store{home.data_dir(), credential_store()};
  auto loaded = load_accounts_with_tokens(store);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0]["access_token"], "keyring-access");
  EXPECT_EQ((*loaded)[0]["refresh_token"], "keyring-refresh");

  const test::InvokeRun removed = invoke(home, "remove_account", {{"uuid", kUuid}});
  ASSERT_EQ(removed.status, 0);
  EXPECT_EQ(keyring_item(std::string(kUuid) + "_access_token"), std::nullopt);
  EXPECT_EQ(keyring_item(std::string(kUuid) + "_refresh_token"), std::nullopt);
  // After removal, loading the token succeeds with an empty optional rather than failing.
  EXPECT_EQ(get_account_token(credential_store(), kUuid, "access_token").value(), std::nullopt);
  EXPECT_EQ(list_accounts(store).value(), Json::array());
}

// U+1F600 takes four bytes in UTF-8 and two UTF-16 units (four bytes), so 640 of them are 2560
// bytes either way. That is the limit named in the error, and one more letter goes past it.
TEST(SystemKeyring, EntriesRoundTripAndLimitsHold) {
  SecretServiceStore keyring;
  std::string faces;
  for (int i = 0; i < 640; ++i) faces += "\U0001F600";
  ASSERT_TRUE(store_account_token(keyring, kUuid, "refresh_token", faces));
  EXPECT_EQ(load_account_token(keyring, kUuid, "refresh_token").value(), faces);
  auto too_long = store_account_token(keyring, kUuid, "refresh_token", faces + "a");
  EXPECT_EQ(too_long.error().display(), "Storage error: Failed to store account token: Attribute 'password encoded as "
                                        "UTF-16' is longer than platform limit of 2560 chars");
  ASSERT_TRUE(delete_account_token(keyring, kUuid, "refresh_token"));
  // Deleting an item that is already gone still counts as success.
  EXPECT_TRUE(delete_account_token(keyring, kUuid, "refresh_token"));
  EXPECT_EQ(load_account_token(keyring, kUuid, "refresh_token").value(), std::nullopt);
}

// Every call of a store that cannot be reached fails with the client's text.
void expect_unreachable(CredentialStore& store, const std::string& detail_start) {
  // An empty detail_start checks only the client's prefix. Each operation must prefix it with its
  // own "Failed to … account token" text.
  const std::string unreachable = "Couldn't access platform secure storage: " + detail_start;
  auto loaded = load_account_token(store, kUuid, "access_token");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().display().starts_with("Storage error: Failed to load account token: " + unreachable))
      << loaded.error().display();
  auto stored = store_account_token(store, kUuid, "access_token", "t");
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().display().starts_with("Storage error: Failed to store account token: " + unreachable))
      << stored.error().display();
  auto deleted = delete_account_token(store, kUuid, "access_token");
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().display().starts_with("Storage error: Failed to delete account token: " + unreachable))
      << deleted.error().display();
}

// On this suite's bus nothing owns the Secret Service name, so only the common prefix is checked.
TEST(UnreachableKeyring, NoSecretServiceOnTheBus) {
  SecretServiceStore keyring;
  expect_unreachable(keyring, "");
}

// Owns the Secret Service's name on the bus and drops every call to it, as a
// hung service would.
class SilentSecretService {
 public:
  // A private connection registered on the session bus, so the filter below affects only the calls
  // sent to this name.
  SilentSecretService() {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    // The filter is installed before the name is claimed, so no call addressed to the new owner
    // gets answered.
    g_dbus_connection_add_filter(connection_, drop_calls, nullptr, nullptr);
    // Flag 4 asks not to be queued. A reply of 1 (primary owner) is therefore the only outcome in
    // which this connection holds the name.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    EXPECT_EQ(result, 1u) << "the name is not ours";
  }
  ~SilentSecretService() {
    if (connection_) g_object_unref(connection_);
  }

 private:
  // Swallows each incoming method call by releasing the message and returning null. Replies and
  // signals pass, including the RequestName reply the constructor waits for.
  static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }
  GDBusConnection* connection_ = nullptr;
};

// Any call to the name goes unanswered, so only the store's own 500 ms limit ends it, and the
// message quotes that as 0.5 seconds.
TEST(UnreachableKeyring, ASilentSecretServiceTimesOut) {
  SilentSecretService silent;
  // The bus's own limit is 25 seconds a call; the store's time-out answers first.
  SecretServiceStore keyring(500ms);
  expect_unreachable(keyring, "the Secret Service did not answer within 0.5 seconds");
}

// This suite runs with no session bus at all, and every call must still fail with the same prefix.
TEST(NoSessionBus, TheStoreIsUnreachable) {
  SecretServiceStore keyring;
  expect_unreachable(keyring, "");
}

}  // namespace
}  // namespace qv
