#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "account_fixture.h"
#include "fs_faults.h"
#include "storage/accounts_file.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::FsCall;
using test::FsFault;
using test::microsoft_record;
using test::read_text;

const Json kOld = Json::array({microsoft_record(1, "Old")});
const Json kNew = Json::array({microsoft_record(1, "New"), microsoft_record(2, "New")});

// The calls of one write over an existing list, in order: sync both new
// files, link the old main file aside, rename each new file into place,
// drop the old file's second name, sync the folder.
struct Step {
  const char* what;
  FsCall call;
  int nth;
  bool after_main_rename;
};
constexpr Step kWriteSteps[] = {
    {"sync of the new main file", FsCall::Fsync, 1, false},
    {"sync of the new backup", FsCall::Fsync, 2, false},
    {"link of the old main file", FsCall::Link, 1, false},
    {"rename of the main file", FsCall::Rename, 1, false},
    {"rename of the backup", FsCall::Rename, 2, true},
    {"removal of the old file's name", FsCall::Unlink, 1, true},
    {"sync of the folder", FsCall::Fsync, 3, true},
};

class AccountsFileFaults : public ::testing::Test {
 protected:
  void TearDown() override { test::disarm_fs_fault(); }

  std::string contents(const fs::path& path) { return fs::exists(path) ? read_text(path) : "(missing)"; }
  Json listed() {
    auto accounts = read_accounts_file(fixture.data_dir());
    EXPECT_TRUE(accounts) << accounts.error().display();
    return accounts.value_or(Json());
  }

  test::AccountStoreFixture fixture;
};

TEST_F(AccountsFileFaults, AFailingStepLeavesTheOldList) {
  const std::string old_text = nlohmann::json(kOld).dump(2);
  const std::string new_text = nlohmann::json(kNew).dump(2);
  struct Expected {
    std::string error;
    std::string main, backup;
  };
  const std::string io = "Input/output error (os error 5)";
  const Expected expected[] = {
      {"IO error: " + io, old_text, old_text},
      {"IO error: " + io, old_text, old_text},
      {"IO error: " + io, old_text, old_text},
      {"Storage error: Failed to write accounts file: " + io + "; restore failed: ", old_text, old_text},
      {"Storage error: Failed to write accounts backup: " + io + "; cleanup failed: ; restore failed: ", old_text,
       old_text},
      // The old main file comes back; the new backup goes and the old one is not brought back.
      {"Storage error: Failed to remove old accounts data: " + io + "; cleanup failed: ; ; restore failed: ", old_text,
       "(missing)"},
      // A folder that cannot be synced does not undo a finished write.
      {"", new_text, new_text},
  };
  for (std::size_t i = 0; i < std::size(kWriteSteps); ++i) {
    SCOPED_TRACE(kWriteSteps[i].what);
    fs::remove_all(fixture.data_dir());
    ASSERT_TRUE(write_accounts_file(fixture.data_dir(), kOld));
    test::arm_fs_fault({kWriteSteps[i].call, kWriteSteps[i].nth});
    auto written = write_accounts_file(fixture.data_dir(), kNew);
    test::disarm_fs_fault();
    EXPECT_EQ(written ? "" : written.error().display(), expected[i].error);
    EXPECT_EQ(contents(fixture.main_file()), expected[i].main);
    EXPECT_EQ(contents(fixture.backup_file()), expected[i].backup);
    EXPECT_TRUE(fixture.leftovers().empty());
    EXPECT_EQ(listed(), expected[i].error.empty() ? kNew : kOld);
  }
}

TEST_F(AccountsFileFaults, AFailingFirstWriteLeavesNoFiles) {
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    fs::remove_all(fixture.data_dir());
    test::arm_fs_fault({FsCall::Rename, nth});
    EXPECT_FALSE(write_accounts_file(fixture.data_dir(), kNew));
    test::disarm_fs_fault();
    EXPECT_FALSE(fs::exists(fixture.main_file()));
    EXPECT_FALSE(fs::exists(fixture.backup_file()));
    EXPECT_TRUE(fixture.leftovers().empty());
  }
}

TEST_F(AccountsFileFaults, AProcessKilledAtAnyStepLeavesAReadableList) {
  for (std::size_t i = 0; i < std::size(kWriteSteps); ++i) {
    SCOPED_TRACE(kWriteSteps[i].what);
    fs::remove_all(fixture.data_dir());
    ASSERT_TRUE(write_accounts_file(fixture.data_dir(), kOld));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      test::arm_fs_fault({kWriteSteps[i].call, kWriteSteps[i].nth, FsFault::Die});
      (void)write_accounts_file(fixture.data_dir(), kNew);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The main file is replaced in one rename: before it the old list stands, after it the new.
    EXPECT_TRUE(fs::is_regular_file(fixture.main_file()));
    EXPECT_TRUE(fs::is_regular_file(fixture.backup_file()));
    EXPECT_EQ(listed(), kWriteSteps[i].after_main_rename ? kNew : kOld);
    // The next write is unhindered by what the dead one left.
    ASSERT_TRUE(write_accounts_file(fixture.data_dir(), kNew));
    EXPECT_EQ(listed(), kNew);
  }
}

TEST_F(AccountsFileFaults, AFailedRestoreCopyLeavesBothFilesAsTheyWere) {
  const std::string backup_text = nlohmann::json(kOld).dump(2);
  for (FsFault fault : {FsFault{FsCall::Fsync, 1}, FsFault{FsCall::Rename, 1}}) {
    fs::remove_all(fixture.data_dir());
    fs::create_directories(fixture.data_dir());
    test::write_text(fixture.main_file(), "{");
    test::write_text(fixture.backup_file(), backup_text);
    test::arm_fs_fault(fault);
    auto accounts = read_accounts_file(fixture.data_dir());
    test::disarm_fs_fault();
    EXPECT_EQ(accounts ? "" : accounts.error().display(),
              "Storage error: Failed to restore accounts backup: Input/output error (os error 5)");
    EXPECT_EQ(read_text(fixture.main_file()), "{");
    EXPECT_EQ(read_text(fixture.backup_file()), backup_text);
    EXPECT_TRUE(fixture.leftovers().empty());
  }
}

}  // namespace
}  // namespace qv
