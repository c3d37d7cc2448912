/*
 * Checks that the accounts list is read from and written to a data folder safely. Writes produce a
 * main file and a backup with identical pretty-printed text, and reject bad or oversized lists
 * before touching either file. A read falls back to a valid backup and copies it over a missing or
 * broken main file. Links and directories, whether in place of a file or of the folder itself, are
 * refused rather than followed. Each test gets a fresh `AccountStoreFixture`, which supplies the
 * folder and file paths and lists leftover temporary files, each of which must be gone after every
 * call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "account_fixture.h"
#include "storage/accounts_file.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::microsoft_record;
using test::read_text;
using test::write_text;

// The old and new lists differ in both names and length, so a comparison shows which one a file
// holds.
const Json kOld = Json::array({microsoft_record(1, "Old")});
const Json kNew = Json::array({microsoft_record(1, "New"), microsoft_record(2, "New")});

// Success maps to the empty string, so an expected-error column can use "" for "no error".
std::string error_of(const Result<Json>& result) { return result ? "" : result.error().display(); }

class AccountsFile : public ::testing::Test {
 protected:
  test::AccountStoreFixture fixture;
  fs::path data_dir() const { return fixture.data_dir(); }
};

// A read with nothing on disk still creates the data folder, but not the accounts file.
TEST_F(AccountsFile, NoFilesReadAsAnEmptyListAndOnlyThePrivateFolderAppears) {
  auto accounts = read_accounts_file(data_dir());
  ASSERT_TRUE(accounts) << error_of(accounts);
  EXPECT_EQ(*accounts, Json::array());
  EXPECT_TRUE(fixture.leftovers().empty());
  EXPECT_FALSE(fs::exists(fixture.main_file()));
  // Masking with `perms::all` drops the set-id and sticky bits, so the folder must be exactly
  // owner read, write and execute (0700).
  EXPECT_EQ(fs::status(data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(AccountsFile, WriteLeavesTwoIdenticalFilesInTheFileForm) {
  const Json record = {{"username", "Zed_1"}, {"uuid", "b50ad385829d3141a2167e7d7539ba7f"}, {"type", "offline"},
                       {"has_custom_skin", true}};
  ASSERT_TRUE(write_accounts_file(data_dir(), Json::array({record})));
  // Keys come out sorted, not in insertion order ("has_custom_skin" was given last but appears
  // first), with two-space indentation and no trailing newline.
  const std::string expected =
      "[\n  {\n    \"has_custom_skin\": true,\n    \"type\": \"offline\",\n    \"username\": \"Zed_1\",\n"
      "    \"uuid\": \"b50ad385829d3141a2167e7d7539ba7f\"\n  }\n]";
  EXPECT_EQ(read_text(fixture.main_file()), expected);
  EXPECT_EQ(read_text(fixture.backup_file()), expected);
  EXPECT_TRUE(fixture.leftovers().empty());

  ASSERT_TRUE(write_accounts_file(data_dir(), Json::array()));
  // An empty list serializes as "[]" on one line, not as an indented block.
  EXPECT_EQ(read_text(fixture.main_file()), "[]");
  EXPECT_EQ(read_text(fixture.backup_file()), "[]");
  EXPECT_TRUE(fixture.leftovers().empty());
}

TEST_F(AccountsFile, WriteChecksTheListFirstAndBoundsItsSize) {
  // Valid files are in place first, so a rejected write can be seen to leave them untouched.
  fixture.store_files(kOld.dump());
  EXPECT_EQ(write_accounts_file(data_dir(), Json::array({Json::array()})).error().display(),
            "Storage error: Account entry is not an object");
  // Tokens of control characters grow sixfold when escaped.
  Json huge = Json::array();
  // With 100 tokens of 16384 bytes each, the escaped text is at least 100 × 16384 × 6 = 9,830,400
  // bytes, although the raw tokens total only 1,638,400.
  for (int i = 0; i < 100; ++i) {
    huge.push_back(microsoft_record(i));
    huge.back()["access_token"] = std::string(16384, '\x01');
  }
  EXPECT_EQ(write_accounts_file(data_dir(), huge).error().display(), "Storage error: Accounts data is too large");
  // Both rejections happen before any file is replaced or any temporary file is left.
  EXPECT_EQ(read_text(fixture.main_file()), kOld.dump());
  EXPECT_TRUE(fixture.leftovers().empty());
}

// What the data folder holds before a read.
enum class Entry { Missing, Valid, Broken, Directory, LinkToValid, DanglingLink, TooLarge };

// One row of the read table: the folder state, the expected error text, and whether the backup was
// copied over the main file.
struct FallbackCase {
  const char* what;
  Entry main;
  Entry backup;
  std::string error;   // empty: the read yields the valid list
  bool main_restored;  // the main file now holds the backup's bytes
};

TEST_F(AccountsFile, ReadFallsBackToTheBackup) {
  const std::string main_path = fixture.main_file().string();
  const std::string backup_path = fixture.backup_file().string();
  // The parser's message for the one-byte text "{", which every broken entry holds.
  const std::string broken = "JSON error: EOF while parsing an object at line 1 column 1";
  // A valid main file ignores a broken backup. A missing or broken main file with a valid backup
  // is repaired. A directory, a link or a dangling link in place of the main file is not replaced,
  // so the restore fails. A linked backup counts as invalid rather than being followed.
  const FallbackCase cases[] = {
      {"main valid", Entry::Valid, Entry::Broken, "", false},
      {"main missing, backup valid", Entry::Missing, Entry::Valid, "", true},
      {"main {, backup valid", Entry::Broken, Entry::Valid, "", true},
      {"main {, no backup", Entry::Broken, Entry::Missing, "Storage error: Failed to read accounts: " + broken, false},
      {"both invalid", Entry::Broken, Entry::Broken,
       "Storage error: Failed to read accounts: " + broken + "; backup is invalid: " + broken, false},
      {"main missing, backup invalid", Entry::Missing, Entry::Broken,
       "Storage error: accounts.json is missing and its backup is invalid: " + broken, false},
      {"main too large, no backup", Entry::TooLarge, Entry::Missing,
       "Storage error: Failed to read accounts: Storage error: Accounts file is too large: " + main_path, false},
      {"main a directory, no backup", Entry::Directory, Entry::Missing,
       "Storage error: Failed to read accounts: Storage error: Refusing to read non-regular accounts file: " +
           main_path,
       false},
      {"main a directory, backup valid", Entry::Directory, Entry::Valid,
       "Storage error: Failed to restore accounts backup: Is a directory (os error 21)", false},
      {"main a link, no backup", Entry::LinkToValid, Entry::Missing,
       "Storage error: Failed to read accounts: Storage error: Refusing to read non-regular accounts file: " +
           main_path,
       false},
      {"main a link, backup valid", Entry::LinkToValid, Entry::Valid,
       "Storage error: Failed to restore accounts backup: Too many levels of symbolic links (os error 40)", false},
      {"main a dangling link, backup valid", Entry::DanglingLink, Entry::Valid,
       "Storage error: Failed to restore accounts backup: Too many levels of symbolic links (os error 40)", false},
      {"main missing, backup a link", Entry::Missing, Entry::LinkToValid,
       "Storage error: accounts.json is missing and its backup is invalid: Storage error: Refusing to read "
       "non-regular accounts file: " + backup_path,
       false},
  };
  // Links point here, and it holds the new list, so a read that followed a link would return
  // `kNew` instead of `kOld`.
  const fs::path outside = fixture.root() / "elsewhere.json";
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is rebuilt for each row, so directories and links from the previous row cannot
    // leak into the next.
    fs::remove_all(data_dir());
    fs::create_directories(data_dir());
    write_text(outside, kNew.dump());
    const auto place = [&](Entry entry, const fs::path& path) {
      switch (entry) {
        case Entry::Missing: break;
        case Entry::Valid: write_text(path, kOld.dump()); break;
        case Entry::Broken: write_text(path, "{"); break;
        case Entry::Directory: fs::create_directory(path); break;
        case Entry::LinkToValid: fs::create_symlink(outside, path); break;
        case Entry::DanglingLink: fs::create_symlink(fixture.root() / "nowhere.json", path); break;
        // One byte over the limit is enough to be rejected before parsing.
        case Entry::TooLarge: write_text(path, std::string(kMaxAccountsFileBytes + 1, ' ')); break;
      }
    };
    place(c.main, fixture.main_file());
    place(c.backup, fixture.backup_file());

    auto accounts = read_accounts_file(data_dir());
    EXPECT_EQ(error_of(accounts), c.error);
    if (c.error.empty()) {
      // `value_or` keeps a failed result from throwing; it then compares unequal instead.
      EXPECT_EQ(accounts.value_or(Json()), kOld);
    }
    if (c.main_restored) {
      EXPECT_EQ(read_text(fixture.main_file()), kOld.dump());
    }
    // Nothing was written through a link, and no temporary file stayed.
    EXPECT_EQ(read_text(outside), kNew.dump());
    // A restore through the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(fixture.root() / "nowhere.json"));
    EXPECT_TRUE(fixture.leftovers().empty());
  }
}

// The main file as a link or a directory, and a linked backup, each fail with their own message.
// The backup case runs with no main file at all.
TEST_F(AccountsFile, NeverReplacesOrWritesThroughALinkOrADirectory) {
  const fs::path outside = fixture.root() / "elsewhere.json";
  write_text(outside, kOld.dump());
  fs::create_directories(data_dir());

  fs::create_symlink(outside, fixture.main_file());
  EXPECT_EQ(write_accounts_file(data_dir(), kNew).error().display(),
            "Storage error: Refusing to replace non-regular accounts file");
  fs::remove(fixture.main_file());
  fs::create_directory(fixture.main_file());
  EXPECT_EQ(write_accounts_file(data_dir(), kNew).error().display(),
            "Storage error: Refusing to replace non-regular accounts file");
  fs::remove(fixture.main_file());
  fs::create_symlink(outside, fixture.backup_file());
  EXPECT_EQ(write_accounts_file(data_dir(), kNew).error().display(),
            "Storage error: Refusing to replace non-regular accounts backup");
  // None of the refused writes reached the link target.
  EXPECT_EQ(read_text(outside), kOld.dump());
  EXPECT_TRUE(fixture.leftovers().empty());

  // The data folder itself.
  fs::remove_all(data_dir());
  // The data folder itself becomes a symlink to a real, empty directory.
  fs::create_directory(fixture.root() / "real");
  fs::create_directory_symlink(fixture.root() / "real", data_dir());
  EXPECT_EQ(write_accounts_file(data_dir(), kNew).error().display(),
            "Storage error: Account data directory is not a regular directory");
  EXPECT_EQ(error_of(read_accounts_file(data_dir())),
            "Storage error: Account data directory is not a regular directory");
  // Neither the refused write nor the refused read created anything in the link's target.
  EXPECT_TRUE(fs::is_empty(fixture.root() / "real"));
}

}  // namespace
}  // namespace qv
