/*
 * Stores credentials in the desktop Secret Service through libsecret's blocking calls, each
 * wrapped in a lambda that runs on the store's TimedCallQueue thread. A ServiceCall bundles a
 * cancellable tied to the caller's stop token with the attributes built from the fixed schema.
 * Read, write and erase each open the service, act on the item matching service and account, and
 * sort GErrors into unreachable or failure messages.
 */
#include "platform/secret_service_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>
#include <memory>

namespace qv {
namespace {

template <class T>
using Outcome = std::expected<T, std::string>;

// Built once on first use; the zeroed schema leaves the unused attribute slots empty, and
// libsecret reads an empty slot as the end of the list.
const SecretSchema& credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema built{};
    built.name = "com.tavisk.ferrowick.Credential";
    built.flags = SECRET_SCHEMA_NONE;
    built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return built;
  }();
  return schema;
}

// Deleters that let unique_ptr release GLib objects, hash tables and secret values through their
// own unref functions.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct AttributesUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ServiceRef = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesRef = std::unique_ptr<GHashTable, AttributesUnref>;
using ValueRef = std::unique_ptr<SecretValue, ValueUnref>;

// The error's message without GDBus's remote-error prefix; frees the error.
std::string take_message(GError* error) {
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// A service that is gone, locked or not speaking on the bus is unreachable;
// anything else it answers is a failure.
std::string call_failure(GError* error) {
  // For example, an error in the G_DBUS_ERROR domain is unreachable whatever its code, while a
  // SECRET_ERROR other than IS_LOCKED is a failure.
  const bool unreachable = error->domain == G_DBUS_ERROR ||
                           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
  std::string message = take_message(error);
  return unreachable ? secure_storage_unreachable(message) : secure_storage_failure(message);
}

// Trips the call's cancellable when the caller's stop token fires, aborting whichever libsecret
// call is blocking.
struct CancelOnStop {
  GCancellable* cancellable;
  void operator()() const { g_cancellable_cancel(cancellable); }
};

// What one call on the store's thread works with: a cancellable that the
// caller's time-out trips, the desktop's service and the entry's attributes.
class ServiceCall {
 public:
  // Member order matters: the cancellable is created before the stop callback that captures it and
  // is destroyed after it, so the callback never touches a freed object. If a stop was already
  // requested, the callback runs at once and the cancellable starts out cancelled.
  ServiceCall(std::stop_token stop, const std::string& service, const std::string& user)
      : cancellable_(g_cancellable_new()),
        on_stop_(std::move(stop), CancelOnStop{cancellable_.get()}),
        attributes_(secret_attributes_build(&credential_schema(), "service", service.c_str(), "account", user.c_str(),
                                            nullptr)) {}

  GCancellable* cancellable() const { return cancellable_.get(); }
  GHashTable* attributes() const { return attributes_.get(); }

  Outcome<ServiceRef> open() const {
    GError* error = nullptr;
    // Opens a session as it connects so secret values can be transferred; any failure here counts
    // as unreachable.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable(), &error);
    if (!service) return std::unexpected(secure_storage_unreachable(take_message(error)));
    return ServiceRef(service);
  }

 private:
  std::unique_ptr<GCancellable, ObjectUnref> cancellable_;
  std::stop_callback<CancelOnStop> on_stop_;
  AttributesRef attributes_;
};

}  // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

template <class T>
std::expected<T, std::string> SecretServiceStore::run(
    std::function<std::expected<T, std::string>(std::stop_token)> call) {
  // An empty answer means the call did not finish in time. With the default of 30000 ms, {:g}
  // prints the limit as "30 seconds".
  auto answer = calls_.run<Outcome<T>>(std::move(call), timeout_);
  if (!answer) {
    const double seconds = std::chrono::duration<double>(timeout_).count();
    return std::unexpected(
        secure_storage_unreachable(fmt::format("the Secret Service did not answer within {:g} seconds", seconds)));
  }
  return std::move(*answer);
}

// Each call copies what it needs: after a time-out it may outlive its caller.
std::expected<std::optional<std::string>, std::string> SecretServiceStore::read_secret(const CredentialEntry& entry) {
  return run<std::optional<std::string>>(
      [service = entry.service(), user = entry.user()](std::stop_token stop) -> Outcome<std::optional<std::string>> {
        ServiceCall call(std::move(stop), service, user);
        auto secret_service = call.open();
        if (!secret_service) return std::unexpected(std::move(secret_service.error()));
        GError* error = nullptr;
        ValueRef value(secret_service_lookup_sync(secret_service->get(), &credential_schema(), call.attributes(),
                                                  call.cancellable(), &error));
        if (error) return std::unexpected(call_failure(error));
        // A lookup that returns null with no error means that no item matches, so the result is an
        // empty optional rather than a failure.
        if (!value) return std::optional<std::string>();
        gsize length = 0;
        // The bytes are copied with their length, so embedded zero bytes survive and nothing
        // points into the value once it is released.
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::optional<std::string>(std::string(bytes, length));
      });
}

std::expected<void, std::string> SecretServiceStore::write_secret(const CredentialEntry& entry,
                                                                  std::string_view secret) {
  return run<void>([service = entry.service(), user = entry.user(),
                    secret = std::string(secret)](std::stop_token stop) -> Outcome<void> {
    ServiceCall call(std::move(stop), service, user);
    auto secret_service = call.open();
    if (!secret_service) return std::unexpected(std::move(secret_service.error()));
    // Stored as text/plain; the label joins service and user with a space, so service "x" and user
    // "y" give "x y".
    ValueRef value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = fmt::format("{} {}", service, user);
    GError* error = nullptr;
    // The item goes into the user's default collection; storing with the same attributes updates
    // the matching item there.
    if (!secret_service_store_sync(secret_service->get(), &credential_schema(), call.attributes(),
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), call.cancellable(), &error)) {
      if (!error) return std::unexpected(secure_storage_failure("the item was not stored"));
      return std::unexpected(call_failure(error));
    }
    return {};
  });
}

std::expected<void, std::string> SecretServiceStore::erase_secret(const CredentialEntry& entry) {
  return run<void>([service = entry.service(), user = entry.user()](std::stop_token stop) -> Outcome<void> {
    ServiceCall call(std::move(stop), service, user);
    auto secret_service = call.open();
    if (!secret_service) return std::unexpected(std::move(secret_service.error()));
    GError* error = nullptr;
    // False without an error: there was nothing to remove.
    secret_service_clear_sync(secret_service->get(), &credential_schema(), call.attributes(), call.cancellable(),
                              &error);
    if (error) return std::unexpected(call_failure(error));
    return {};
  });
}

}  // namespace qv
