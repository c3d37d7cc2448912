/*
 * Checks the helpers that keep account tokens in a credential store, using
 * `FaultyCredentialStore`, which lets a test plant entries, read them back and inject a failure
 * message into any call. A missing entry loads as no token, and deleting one succeeds. Stored
 * values and entry names are held to platform size limits, and failures keep the store's text
 * behind a fixed prefix. Also checks that `TimedCallQueue` runs calls one after another and
 * returns nothing to a caller whose time runs out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include "account_fixture.h"
#include "platform/timed_call_queue.h"
#include "storage/account_tokens.h"

namespace qv {
namespace {

constexpr const char* kUuid = "b50ad385829d3141a2167e7d7539ba7f";

// Shared by every `Result` type here; an empty string means success.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "" : result.error().display();
}

TEST(AccountTokens, MissingEntriesAreNoToken) {
  test::FaultyCredentialStore store;
  // Loading and deleting an absent entry both succeed: loading yields no token, deleting changes
  // nothing.
  EXPECT_EQ(load_account_token(store, kUuid, "access_token").value(), std::nullopt);
  EXPECT_TRUE(delete_account_token(store, kUuid, "access_token"));
  ASSERT_TRUE(store_account_token(store, kUuid, "access_token", "abc"));
  EXPECT_EQ(store.peek(kUuid, "access_token"), "abc");
  EXPECT_EQ(load_account_token(store, kUuid, "access_token").value(), "abc");
  EXPECT_EQ(load_account_token(store, kUuid, "refresh_token").value(), std::nullopt);
}

// The value limit counts UTF-16 bytes. 1280 ASCII characters encode to 1280 × 2 = 2560 bytes, just
// within it; 1281 gives 2562 and fails.
TEST(AccountTokens, PlatformLimitsAndTexts) {
  test::FaultyCredentialStore store;
  const std::string too_long = "Storage error: Failed to store account token: Attribute 'password encoded as UTF-16' "
                               "is longer than platform limit of 2560 chars";
  EXPECT_TRUE(store_account_token(store, kUuid, "access_token", std::string(1280, 'a')));
  EXPECT_EQ(error_of(store_account_token(store, kUuid, "access_token", std::string(1281, 'a'))), too_long);
  // The failed store left the earlier value in place.
  EXPECT_EQ(store.peek(kUuid, "access_token"), std::string(1280, 'a'));

  // Outside the Basic Multilingual Plane a character takes two UTF-16 code units.
  std::string faces;
  // 640 faces × 2 code units × 2 bytes = 2560 bytes, exactly the limit; one more "a" makes 2562.
  for (int i = 0; i < 640; ++i) faces += "\U0001F600";
  ASSERT_TRUE(store_account_token(store, kUuid, "refresh_token", faces));
  EXPECT_EQ(load_account_token(store, kUuid, "refresh_token").value(), faces);
  EXPECT_EQ(error_of(store_account_token(store, kUuid, "refresh_token", faces + "a")), too_long);

  const std::string user_limit = "Storage error: Failed to open credential store: Attribute 'user' is longer than "
                                 "platform limit of 513 chars";
  // "{uuid}_access_token": 13 bytes after the uuid text.
  EXPECT_TRUE(store_account_token(store, std::string(500, 'u'), "access_token", "t"));
  // 501 + 13 = 514 characters is one over the entry-name limit of 513. The same message comes from
  // load and delete as well.
  EXPECT_EQ(error_of(store_account_token(store, std::string(501, 'u'), "access_token", "t")), user_limit);
  EXPECT_EQ(error_of(load_account_token(store, std::string(501, 'u'), "access_token")), user_limit);
  EXPECT_EQ(error_of(delete_account_token(store, std::string(501, 'u'), "access_token")), user_limit);

  // `put` writes raw bytes past the helpers' checks, so only the load's UTF-8 check can catch
  // them.
  store.put(kUuid, "access_token", "\xff\xfe");
  EXPECT_EQ(error_of(load_account_token(store, kUuid, "access_token")),
            "Storage error: Failed to load account token: Data is not UTF-8 encoded");
}

TEST(AccountTokens, StoreFailuresCarryTheClientText) {
  test::FaultyCredentialStore store;
  // Every call fails; each operation prefixes its own wording to the store's message.
  store.fault = [](const test::StoreCall&) { return std::optional<std::string>("Platform secure storage failure: x"); };
  EXPECT_EQ(error_of(load_account_token(store, kUuid, "access_token")),
            "Storage error: Failed to load account token: Platform secure storage failure: x");
  EXPECT_EQ(error_of(store_account_token(store, kUuid, "access_token", "t")),
            "Storage error: Failed to store account token: Platform secure storage failure: x");
  EXPECT_EQ(error_of(delete_account_token(store, kUuid, "access_token")),
            "Storage error: Failed to delete account token: Platform secure storage failure: x");
}

// `get_account_token` checks the uuid's form and the field name before it looks anything up.
TEST(AccountTokens, CheckedReadBeforeALaunch) {
  test::FaultyCredentialStore store;
  store.put(kUuid, "refresh_token", "r");
  EXPECT_EQ(get_account_token(store, kUuid, "refresh_token").value(), "r");
  // The entry is named after the uuid text as given, not a normal form of it.
  EXPECT_EQ(get_account_token(store, "b50ad385-829d-3141-a216-7e7d7539ba7f", "refresh_token").value(), std::nullopt);
  EXPECT_EQ(error_of(get_account_token(store, "abc", "refresh_token")), "Storage error: Account has an invalid uuid");
  // Only the snake_case field names are accepted.
  EXPECT_EQ(error_of(get_account_token(store, kUuid, "accessToken")),
            "Storage error: Unsupported account token field");
}

// Only the exact texts "", "0" and "***" count as placeholders. "00" and a single space are kept
// as real tokens.
TEST(AccountTokens, Placeholders) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt}, {"0", std::nullopt}, {"***", std::nullopt},
      {"00", "00"},                 {" ", " "},         {"tok", "tok"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(non_placeholder_token(given), expected);
}

TEST(AccountTokens, RestoreRunsBothStepsWhateverTheFirstGives) {
  test::FaultyCredentialStore store;
  store.put(kUuid, "access_token", "new-access");
  store.put(kUuid, "refresh_token", "new-refresh");
  // Only the access-token entry fails; the refresh step still runs.
  store.fault = [](const test::StoreCall& call) -> std::optional<std::string> {
    if (call.user.ends_with("_access_token")) return "boom";
    return std::nullopt;
  };
  // A missing old refresh token means its entry is deleted, which is why the refresh entry is gone
  // even though the access step failed.
  auto restored = restore_account_tokens(store, kUuid, {"old-access", std::nullopt});
  // Each step's failure message is followed by "; ", so a single failure leaves a trailing
  // separator.
  EXPECT_EQ(error_of(restored), "Storage error: Credential rollback failed: Storage error: Failed to store account "
                                "token: boom; ");
  EXPECT_EQ(store.peek(kUuid, "access_token"), "new-access");
  EXPECT_EQ(store.peek(kUuid, "refresh_token"), std::nullopt);

  store.fault = nullptr;
  ASSERT_TRUE(restore_account_tokens(store, kUuid, {"old-access", "old-refresh"}));
  EXPECT_EQ(store.peek(kUuid, "access_token"), "old-access");
  EXPECT_EQ(store.peek(kUuid, "refresh_token"), "old-refresh");
}

// `run` blocks until the call finishes or the wait ends, and yields `std::nullopt` when the wait
// ends first.
TEST(TimedCallQueue, CallsRunInOrderAndAHungOneCannotHangItsCaller) {
  TimedCallQueue queue;
  const auto long_wait = std::chrono::seconds(60);
  EXPECT_EQ(queue.run<int>([](std::stop_token) { return 7; }, long_wait), 7);

  // A call that holds the worker until released.
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  // `run` blocks, so the holding call is made from another thread.
  auto holding = std::async(std::launch::async, [&] {
    // The comma expression signals that the call has started, waits for release, then yields 1.
    return queue.run<int>([&](std::stop_token) { return started.set_value(), released.wait(), 1; }, long_wait);
  });
  // From here the worker is busy, so the next call can only queue behind it.
  started.get_future().wait();
  // One that times out while waiting behind it never runs.
  std::atomic<bool> skipped_call_ran = false;
  EXPECT_EQ(queue.run<int>([&](std::stop_token) { return skipped_call_ran = true, 2; }, std::chrono::milliseconds(50)),
            std::nullopt);
  release.set_value();
  EXPECT_EQ(holding.get(), 1);

  // One that hangs until asked to stop: its caller gets nothing once the time
  // runs out, and the call is asked to stop.
  std::atomic<bool> asked_to_stop = false;
  auto hung = queue.run<int>(
      [&](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate is never true, so the wait ends only once a stop is requested.
        never.wait(lock, stop, [] { return false; });
        asked_to_stop = stop.stop_requested();
        return 3;
      },
      std::chrono::seconds(1));
  EXPECT_EQ(hung, std::nullopt);
  // The worker is free again, so the hung call did stop after its caller gave up.
  EXPECT_EQ(queue.run<int>([](std::stop_token) { return 4; }, long_wait), 4);
  EXPECT_TRUE(asked_to_stop);
  // Checked last, so the dropped call did not run late either.
  EXPECT_FALSE(skipped_call_ran);
}

}  // namespace
}  // namespace qv
