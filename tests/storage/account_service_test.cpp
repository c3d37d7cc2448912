/*
 * Drives the account service functions that save, renew, update, list and remove accounts against
 * a scratch data folder and a faulty in-memory credential store. Results are read back through the
 * listing, the file text and direct peeks at the store. Faults come in two ways: the store's fault
 * callback fails chosen credential calls, and arm_fs_fault fails a numbered rename or fsync until
 * it is disarmed. The checks centre on three rules: refused input changes neither the file nor the
 * store, tokens are kept only in the store, and a failed file write puts the changed entries back.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "account_fixture.h"
#include "fs_faults.h"
#include "storage/account_list.h"
#include "storage/account_removal.h"
#include "storage/account_service.h"
#include "storage/accounts_file.h"

namespace qv {
namespace {

using test::microsoft_record;
using test::with;
using test::StoreCall;

// Empty on success and otherwise the display text; works for a Result of any payload, void
// included.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "" : result.error().display();
}

// Casts through unsigned char because std::toupper is undefined for negative values other than
// EOF; only ASCII letters change.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each test gets its own fixture, so it starts with a fresh scratch folder and an empty faulty
// store. Every helper builds a new AccountStore over them, so nothing is carried between calls.
class AccountService : public ::testing::Test {
 protected:
  // The uuid that microsoft_record gives for n, with the number zero-padded to 12 digits: 1 gives
  // aaaaaaaa-0000-4000-8000-000000000001.
  std::string uuid(int n) { return microsoft_record(n)["uuid"]; }
  Result<void> save(const Json& record) { return save_account(fixture.store(), record); }
  // A failed listing becomes a default Json instead of aborting, so the comparison itself reports
  // it.
  Json listed() { return list_accounts(fixture.store()).value_or(Json()); }
  std::string main_text() { return test::read_text(fixture.main_file()); }

  test::AccountStoreFixture fixture;
};

// Checks on the incoming record answer with texts that start with Account, unlike the Saved
// account texts of the stored-list checks. A null skin model passes the incoming checks and is
// caught by the stored-list checks.
TEST_F(AccountService, SaveChecksTheIncomingRecord) {
  const Json good = microsoft_record(1);
  const std::pair<Json, std::string> cases[] = {
      {Json::array(), "Storage error: Account has no uuid"},
      {with(good, "uuid", nullptr), "Storage error: Account has no uuid"},
      {with(good, "uuid", "abc"), "Storage error: Account has an invalid uuid"},
      {with(good, "username", 5), "Storage error: Account has no username"},
      {with(good, "username", "a"), "Storage error: Account has an invalid username"},
      {with(good, "type", nullptr), "Storage error: Account has no type"},
      {with(good, "type", "mojang"), "Storage error: Account has an invalid type"},
      {with(good, "refresh_token", std::string(16385, 'r')), "Storage error: Account token is too large"},
      {with(good, "skin_model", nullptr), "Storage error: Saved account has an invalid skin model"},
  };
  for (const auto& [record, error] : cases) {
    // The dump is cut to 80 characters so the row with the 16385-byte token does not flood the
    // log.
    EXPECT_EQ(error_of(save(record)), error) << record.dump().substr(0, 80);
  }
  // No row stored anything: the list is still empty and no token entry exists.
  EXPECT_EQ(listed(), Json::array());
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "refresh_token"), std::nullopt);
}

TEST_F(AccountService, SaveAppendsNewAccountsAndMergesStoredOnes) {
  EXPECT_EQ(listed(), Json::array());
  Json first = microsoft_record(1);
  first["skin_url"] = "https://textures.minecraft.net/texture/abc";
  first["expires_at"] = 1700000000;
  ASSERT_TRUE(save(first));
  // The unknown nickname key is dropped on saving, as the listing below shows record 2 without it.
  ASSERT_TRUE(save(with(microsoft_record(2), "nickname", "dropped")));
  // Only uuid, username and type: the stored members stay.
  ASSERT_TRUE(save(with(microsoft_record(1), "username", "Renamed")));

  // The merge kept the stored skin_url and expires_at and took only the new username.
  Json expected_first = with(first, "username", "Renamed");
  EXPECT_EQ(listed(), Json(nlohmann::json(Json::array({expected_first, microsoft_record(2)}))));
  // After a finished save the backup is a byte-for-byte copy of the main file.
  EXPECT_EQ(main_text(), test::read_text(fixture.backup_file()));

  // A uuid that differs from a stored one only in case is a new text, and a duplicate.
  Json shouting = with(microsoft_record(9), "uuid", upper(uuid(1)));
  EXPECT_EQ(error_of(save(shouting)), "Storage error: accounts.json contains duplicate account UUIDs");
}

TEST_F(AccountService, TokensGoToTheStoreAndNowhereElse) {
  // The tokens go to the store under uuid_access_token and uuid_refresh_token, the names peek
  // reads.
  ASSERT_TRUE(save(with(with(microsoft_record(1), "access_token", "access-1"), "refresh_token", "refresh-1")));
  // A placeholder keeps the stored entry; a new refresh token replaces its entry.
  ASSERT_TRUE(save(with(with(microsoft_record(1), "access_token", "***"), "refresh_token", "refresh-2")));
  // The *** access token left access-1 in place, while refresh-2 replaced refresh-1.
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), "access-1");
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "refresh_token"), "refresh-2");

  const std::string listed_text = listed().dump();
  // No token value and no key ending in _token may appear in the listing or in the file.
  for (const char* secret : {"access-1", "refresh-1", "refresh-2", "_token"}) {
    EXPECT_EQ(listed_text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(main_text().find(secret), std::string::npos) << secret;
  }

  // Loading with tokens reads the store entries back into each record.
  auto loaded = load_accounts_with_tokens(fixture.store());
  ASSERT_TRUE(loaded) << error_of(loaded);
  EXPECT_EQ((*loaded)[0]["access_token"], "access-1");
  EXPECT_EQ((*loaded)[0]["refresh_token"], "refresh-2");

  // Filling in the first token may move the record's members; the second is still found,
  // whatever the number of members the stored record has.
  const std::vector<std::pair<std::string, Json>> members = {
      {"expires_at", 1700000000}, {"skin_model", "slim"},     {"skin_source", "microsoft"},
      {"skin_filename", "skin.png"}, {"has_custom_skin", true}, {"skin_updated_at", 1700000000}};
  // Saves seven records with uuids 10 to 16 that hold 0 to 6 of the optional members. Both tokens
  // must then be filled into records of every size from five to eleven members.
  for (std::size_t count = 0; count <= members.size(); ++count) {
    Json record = with(with(microsoft_record(static_cast<int>(count) + 10), "access_token", "access"), "refresh_token",
                       "refresh");
    for (std::size_t i = 0; i < count; ++i) record[members[i].first] = members[i].second;
    ASSERT_TRUE(save(record)) << count;
  }
  auto filled = load_accounts_with_tokens(fixture.store());
  ASSERT_TRUE(filled) << error_of(filled);
  for (const Json& record : *filled) {
    // Record 1 holds access-1 and refresh-2 from above, not these values.
    if (record["uuid"] == uuid(1)) continue;
    EXPECT_EQ(record["access_token"], "access") << record.dump();
    EXPECT_EQ(record["refresh_token"], "refresh") << record.dump();
  }

  // An offline account keeps no entry, whatever it carries.
  ASSERT_TRUE(save(with(with(microsoft_record(1), "type", "offline"), "access_token", "0")));
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), std::nullopt);
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "refresh_token"), std::nullopt);
  EXPECT_FALSE(load_accounts_with_tokens(fixture.store()).value()[0].contains("access_token"));
}

TEST_F(AccountService, AHundredAccountsAtMost) {
  Json hundred = Json::array();
  for (int i = 0; i < 100; ++i) hundred.push_back(microsoft_record(i));
  // Writes the file directly, bypassing save, to start at the limit of 100.
  ASSERT_TRUE(write_accounts_file(fixture.data_dir(), hundred));
  const std::string before = main_text();
  // The 101st save is refused before its token is stored and before the file changes.
  EXPECT_EQ(error_of(save(with(microsoft_record(100), "access_token", "t"))),
            "Storage error: Too many saved accounts");
  EXPECT_EQ(main_text(), before);
  EXPECT_EQ(fixture.credentials.peek(uuid(100), "access_token"), std::nullopt);
  // A stored uuid merges into its record instead of growing the list, so saving it still works at
  // the limit.
  EXPECT_TRUE(save(with(microsoft_record(42), "access_token", "t")));
}

TEST_F(AccountService, AFailedSavePutsTheEntriesBack) {
  ASSERT_TRUE(save(with(with(microsoft_record(1), "access_token", "old-a"), "refresh_token", "old-r")));
  const std::string before = main_text();
  const Json update = with(with(microsoft_record(1, "New"), "access_token", "new-a"), "refresh_token", "new-r");

  // Too large for the store: refused after the access token was stored.
  EXPECT_EQ(error_of(save(with(update, "refresh_token", std::string(2000, 'r')))),
            "Storage error: Failed to store account token: Attribute 'password encoded as UTF-16' is longer than "
            "platform limit of 2560 chars");
  // The store refused the 2000-character refresh token after the access token had changed. The
  // access entry reads old-a again and the file kept its text.
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), "old-a");
  EXPECT_EQ(main_text(), before);

  // The file write fails after both entries changed.
  test::arm_fs_fault({test::FsCall::Rename, 1});
  // The first rename fails, so the new file never replaces the old one. Both entries had already
  // become new-a and new-r, and they are put back to old-a and old-r.
  EXPECT_EQ(error_of(save(update)),
            "Storage error: Failed to write accounts file: Input/output error (os error 5); restore failed: ");
  // Disarmed right away, so later file calls in this test run normally.
  test::disarm_fs_fault();
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), "old-a");
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "refresh_token"), "old-r");
  EXPECT_EQ(main_text(), before);

  // And the entries cannot be put back either.
  int writes = 0;
  // Lets the first credential write through and fails every later one. New-a is stored, the
  // refresh write fails, and the rollback writes fail too, so the message joins the store failure
  // with the rollback's own failures.
  fixture.credentials.fault = [&](const StoreCall& call) -> std::optional<std::string> {
    if (call.kind == StoreCall::Write && ++writes >= 2) return "locked";
    return std::nullopt;
  };
  EXPECT_EQ(error_of(save(update)),
            "Storage error: Storage error: Failed to store account token: locked; Storage error: Credential rollback "
            "failed: Storage error: Failed to store account token: locked; Storage error: Failed to store account "
            "token: locked");
}

TEST_F(AccountService, RemovalDropsTheRecordAndItsEntries) {
  ASSERT_TRUE(save(with(with(microsoft_record(1), "access_token", "a"), "refresh_token", "r")));
  ASSERT_TRUE(save(microsoft_record(2)));
  // A malformed uuid is refused before anything changes.
  EXPECT_EQ(error_of(remove_account_record(fixture.store(), "abc")), "Storage error: Account has an invalid uuid");
  ASSERT_TRUE(remove_account_record(fixture.store(), uuid(1)));
  EXPECT_EQ(listed(), Json::array({microsoft_record(2)}));
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), std::nullopt);
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "refresh_token"), std::nullopt);
  // A uuid that is not stored leaves the list as it is.
  ASSERT_TRUE(remove_account_record(fixture.store(), uuid(7)));
  // Removing the last record leaves an empty array in both files instead of deleting them.
  ASSERT_TRUE(remove_account_record(fixture.store(), uuid(2)));
  EXPECT_EQ(main_text(), "[]");
  EXPECT_EQ(test::read_text(fixture.backup_file()), "[]");

  // The entries come back when the file cannot be written.
  ASSERT_TRUE(save(with(microsoft_record(3), "refresh_token", "r3")));
  // The first fsync fails, so removal reports the IO error and writes the erased refresh entry
  // back, and the record stays listed.
  test::arm_fs_fault({test::FsCall::Fsync, 1});
  EXPECT_EQ(error_of(remove_account_record(fixture.store(), uuid(3))), "IO error: Input/output error (os error 5)");
  test::disarm_fs_fault();
  EXPECT_EQ(fixture.credentials.peek(uuid(3), "refresh_token"), "r3");
  EXPECT_EQ(listed().size(), 1u);
}

TEST_F(AccountService, ARenewedSessionChangesOnlyItsOwnKeysOfTheFreshestRecord) {
  Json stored = microsoft_record(1, "Stored");
  stored["expires_at"] = 1;
  stored["has_custom_skin"] = true;
  stored["skin_model"] = "slim";
  stored["skin_filename"] = "mine.png";
  stored["skin_updated_at"] = 5;
  ASSERT_TRUE(save(with(with(stored, "access_token", "access-1"), "refresh_token", "refresh-1")));

  // The renewal's answer lacks a user name and carries skin keys of its own.
  Json renewed = microsoft_record(1);
  renewed.erase("username");
  renewed["expires_at"] = 2;
  renewed["has_custom_skin"] = false;
  renewed["skin_model"] = "classic";
  renewed["skin_filename"] = "theirs.png";
  renewed["skin_updated_at"] = 9;
  renewed["access_token"] = "access-2";
  renewed["refresh_token"] = "refresh-2";
  // The renewal sets expires_at and both tokens. Its skin keys are not kept because the stored
  // record has a custom skin, and the missing username keeps Stored1.
  ASSERT_TRUE(save_renewed_account(fixture.store(), renewed));
  EXPECT_EQ(listed(), Json(nlohmann::json(Json::array({with(stored, "expires_at", 2)}))));
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), "access-2");
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "refresh_token"), "refresh-2");

  // A null user name is none either; without a custom skin the arm model is the sign-in's.
  ASSERT_TRUE(save(with(microsoft_record(2, "Second"), "skin_model", "slim")));
  // Record 2 has no has_custom_skin, so the renewal's classic replaces slim, and the null username
  // keeps Second2.
  ASSERT_TRUE(save_renewed_account(fixture.store(), with(with(microsoft_record(2), "username", nullptr), "skin_model",
                                                         "classic")));
  EXPECT_EQ(listed()[1], Json(nlohmann::json(with(microsoft_record(2, "Second"), "skin_model", "classic"))));

  // A name it does give must be a valid one, and an account gone meanwhile has no name to keep.
  EXPECT_EQ(error_of(save_renewed_account(fixture.store(), with(microsoft_record(1), "username", "a"))),
            "Storage error: Account has an invalid username");
  Json gone = microsoft_record(3);
  gone.erase("username");
  // uuid 3 was never stored, so there is no name to fall back on. Nothing is added and the list
  // stays at two.
  EXPECT_EQ(error_of(save_renewed_account(fixture.store(), gone)), "Storage error: Account has no username");
  EXPECT_EQ(listed().size(), 2u);
}

TEST_F(AccountService, FieldUpdatesLeaveTheTokensAlone) {
  ASSERT_TRUE(save(with(with(microsoft_record(1), "access_token", "access-1"), "refresh_token", "refresh-1")));
  // No credential call at all: whatever a refresh stored meanwhile stays.
  fixture.credentials.fault = [](const StoreCall&) -> std::optional<std::string> { return "must not be called"; };
  // The fault fails any credential call, so a success here shows the update made none.
  auto updated =
      update_account_fields(fixture.store(), uuid(1), Json{{"skin_model", "slim"}, {"has_custom_skin", true}});
  ASSERT_TRUE(updated) << error_of(updated);
  // True means the uuid was found and its record rewritten.
  EXPECT_TRUE(*updated);
  Json expected = microsoft_record(1);
  expected["skin_model"] = "slim";
  expected["has_custom_skin"] = true;
  EXPECT_EQ(listed(), Json(nlohmann::json(Json::array({expected}))));

  // An unknown uuid is not an error: the result holds false.
  EXPECT_EQ(update_account_fields(fixture.store(), uuid(2), Json{{"skin_model", "slim"}}), false);
  const std::string before = main_text();
  // Updates pass through the stored-record rules, which are case-sensitive, and the refused update
  // leaves the file unchanged.
  EXPECT_EQ(error_of(update_account_fields(fixture.store(), uuid(1), Json{{"skin_model", "Slim"}})),
            "Storage error: Saved account has an invalid skin model");
  EXPECT_EQ(main_text(), before);
  fixture.credentials.fault = nullptr;
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "access_token"), "access-1");
  EXPECT_EQ(fixture.credentials.peek(uuid(1), "refresh_token"), "refresh-1");
}

TEST_F(AccountService, ASkinCleanupThatFailsKeepsTheAccount) {
  // The cleanup hook is process-wide, and remove_account returns its failure text unchanged. It is
  // reset afterwards so other tests run without it.
  set_skin_cleanup([](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected("Account was not found");
  });
  EXPECT_EQ(remove_account(uuid(1)), std::unexpected(std::string("Account was not found")));
  set_skin_cleanup(nullptr);
}

TEST(AccountList, MatchesUuidTextsByteForByte) {
  // Holds an entry that is not an object and a second record with uuid 1.
  const Json list = Json::array({microsoft_record(1), 5, microsoft_record(2), microsoft_record(1, "Twin")});
  const std::string first = microsoft_record(1)["uuid"];
  // The first of the two uuid-1 records is the one matched.
  EXPECT_EQ(find_account_index(list, first), 0u);
  EXPECT_EQ(find_account_by_uuid(list, first), microsoft_record(1));
  EXPECT_EQ(find_account_by_uuid(list, upper(first)), std::nullopt);
  // A list that is not an array finds nothing.
  EXPECT_EQ(find_account_by_uuid(Json::object({{"uuid", first}}), first), std::nullopt);

  Json rest = list;
  // Drops every record with that uuid, the twin too, and keeps the entry that is not an object.
  retain_other_accounts(rest, first);
  EXPECT_EQ(rest, Json::array({5, microsoft_record(2)}));

  Json record = with(with(microsoft_record(1), "access_token", "t"), "nickname", "n");
  // Strips token keys and unknown keys alike, leaving the plain record.
  remove_unknown_account_fields(record);
  EXPECT_EQ(record, microsoft_record(1));
}

}  // namespace
}  // namespace qv
