/*
 * Tests moving plaintext account tokens out of the accounts file into the credential store, and
 * undoing that move when a step fails. Each test writes an accounts list into a fresh store
 * fixture, may seed the fake credential store, and may inject failures into its reads, writes and
 * erases or into file renames. It then runs the migration and checks store entries, the main and
 * backup files and the exact error text. The error strings are compared whole, so any change to
 * the wording or nesting of migration errors must be made here as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "account_fixture.h"
#include "fs_faults.h"
#include "storage/accounts_file.h"
#include "storage/token_migration.h"

namespace qv {
namespace {

using test::microsoft_record;
using test::with;
using test::StoreCall;

class TokenMigration : public ::testing::Test {
 protected:
  std::string uuid(int n) { return microsoft_record(n)["uuid"]; }

  // Three plaintext tokens: account 1's access, account 2's access and refresh.
  Json plaintext_list() {
    return Json::array({with(microsoft_record(1), "access_token", "a1"),
                        with(with(microsoft_record(2), "access_token", "a2"), "refresh_token", "r2")});
  }

  // Reads the accounts back from the fixture's data folder, and returns the read error without
  // touching the store if that fails.
  Result<void> migrate_stored() {
    auto accounts = read_accounts_file(fixture.data_dir());
    if (!accounts) return fail(accounts.error());
    return migrate_plaintext_tokens(fixture.store(), *accounts);
  }

  test::AccountStoreFixture fixture;
};

TEST_F(TokenMigration, TokensMoveToTheStoreAndLeaveTheFile) {
  Json offline = with(microsoft_record(3), "access_token", "leaked");
  offline["type"] = "offline";
  const Json stored = Json::array({with(microsoft_record(1), "access_token", "abc"),
                                   with(with(microsoft_record(2), "access_token", "***"), "refresh_token",
                                              nullptr),
                                   offline});
  fixture.store_files(stored.dump());
  // Seeds entries for accounts 2 and 3 so the deletions checked below can be seen; with an empty
  // store those checks would pass either way.
  fixture.credentials.put(uuid(2), "access_token", "kept-elsewhere");
  fixture.credentials.put(uuid(3), "access_token", "offline-entry");

  ASSERT_TRUE(migrate_stored());
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), "abc");
  // A placeholder, a null and an offline account's token delete the entry.
  EXPECT_EQ(fixture.credentials.peek(uuid(2), "access_token"), std::nullopt);
  EXPECT_EQ(fixture.credentials.peek(uuid(3), "access_token"), std::nullopt);
  const std::string text = test::read_text(fixture.main_file());
  // Searching for "token" catches both the access_token and refresh_token keys, whatever their
  // values.
  EXPECT_EQ(text.find("token"), std::string::npos) << text;
  EXPECT_EQ(text.find("leaked"), std::string::npos) << text;
  // The backup must hold the same rewritten text, so the tokens cannot be recovered from it
  // either.
  EXPECT_EQ(test::read_text(fixture.backup_file()), text);

  // A list without tokens is neither migrated nor rewritten.
  const int calls = fixture.credentials.calls;
  // The counter must match the snapshot, so the second run made no store call of any kind.
  ASSERT_TRUE(migrate_stored());
  EXPECT_EQ(fixture.credentials.calls, calls);
}

TEST_F(TokenMigration, AFailingStepRollsBackTheEarlierOnes) {
  const std::string file_text = plaintext_list().dump();
  struct Case {
    const char* what;
    StoreCall::Kind kind;
    int nth;  // of that kind
    std::string error;
  };
  // Each case fails the third call of one kind across the three tokens. The empty text after
  // "rollback: " goes with a rollback that completed, which the checks after the call confirm.
  const Case cases[] = {
      {"third change", StoreCall::Write, 3,
       "Storage error: Failed to migrate plaintext account credentials: Storage error: Failed to store account "
       "token: boom; rollback: "},
      {"third inspection", StoreCall::Read, 3,
       "Storage error: Failed to inspect credentials before migration: Storage error: Failed to load account token: "
       "boom; rollback: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture per case, so files and store entries from one case never reach the next;
    // seen is likewise declared per case.
    test::AccountStoreFixture local;
    local.store_files(file_text);
    local.credentials.put(uuid(1), "access_token", "before-1");
    int seen = 0;
    local.credentials.fault = [&](const StoreCall& call) -> std::optional<std::string> {
      if (call.kind == c.kind && ++seen == c.nth) return "boom";
      return std::nullopt;
    };
    auto accounts = read_accounts_file(local.data_dir());
    ASSERT_TRUE(accounts);
    auto migrated = migrate_plaintext_tokens(local.store(), *accounts);
    EXPECT_EQ(migrated ? "" : migrated.error().display(), c.error);
    local.credentials.fault = nullptr;
    // Whichever step failed, account 1's earlier value is back, account 2 has no entries, and the
    // file holds its original text.
    EXPECT_EQ(local.credentials.peek(uuid(1), "access_token"), "before-1");
    EXPECT_EQ(local.credentials.peek(uuid(2), "access_token"), std::nullopt);
    EXPECT_EQ(local.credentials.peek(uuid(2), "refresh_token"), std::nullopt);
    EXPECT_EQ(test::read_text(local.main_file()), file_text);
  }
}

TEST_F(TokenMigration, AFailedFileWriteRollsBackEveryEntry) {
  fixture.store_files(plaintext_list().dump());
  fixture.credentials.put(uuid(2), "refresh_token", "before-r2");
  // Fails the second rename, which the error text ties to writing the accounts backup; it is
  // disarmed right after the call so that only the migration sees it.
  test::arm_fs_fault({test::FsCall::Rename, 2});
  auto migrated = migrate_stored();
  test::disarm_fs_fault();
  EXPECT_EQ(migrated ? "" : migrated.error().display(),
            "Storage error: Failed to remove plaintext credentials from accounts.json: Storage error: Failed to write "
            "accounts backup: Input/output error (os error 5); cleanup failed: ; restore failed: ; rollback: ");
  // Every store change is undone: the new entries are gone, and account 2's refresh token is back
  // at its seeded value.
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), std::nullopt);
  EXPECT_EQ(fixture.credentials.peek(uuid(2), "access_token"), std::nullopt);
  EXPECT_EQ(fixture.credentials.peek(uuid(2), "refresh_token"), "before-r2");
  // The tokens are still where they were: in the file.
  EXPECT_EQ(test::read_text(fixture.main_file()), plaintext_list().dump());
}

TEST_F(TokenMigration, AFailedRollbackIsReported) {
  fixture.store_files(plaintext_list().dump());
  int writes = 0;
  // The second token write fails and every erase fails too. Undoing the first stored token
  // therefore fails, and both errors appear in one message.
  fixture.credentials.fault = [&](const StoreCall& call) -> std::optional<std::string> {
    if (call.kind == StoreCall::Write && ++writes == 2) return "boom";
    if (call.kind == StoreCall::Erase) return "gone";
    return std::nullopt;
  };
  auto migrated = migrate_stored();
  EXPECT_EQ(migrated ? "" : migrated.error().display(),
            "Storage error: Failed to migrate plaintext account credentials: Storage error: Failed to store account "
            "token: boom; rollback: Storage error: Credential migration rollback failed: Storage error: Failed to "
            "delete account token: gone");
}

}  // namespace
}  // namespace qv
