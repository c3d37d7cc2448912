#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <thread>
#include <vector>

#include "account_fixture.h"
#include "fs_faults.h"
#include "platform/process_mark.h"
#include "storage/account_service.h"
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
const std::string kOldText = nlohmann::json(kOld).dump(2);
const std::string kNewText = nlohmann::json(kNew).dump(2);
const std::string kIo = "Input/output error (os error 5)";

// One call of a write over an existing list, and what a failure there leaves.
struct Step {
  const char* what;
  FsCall call;
  int nth;
  std::string error;        // of the failing write; empty when it still succeeds
  std::string main, backup;  // the files after that failure
  bool after_main_rename;    // a death at this call leaves the new list
};

// Where hard links work: the old main file keeps a second name while the new
// one is renamed over it, so `accounts.json` is never missing.
const std::vector<Step> kLinkedSteps = {
    {"sync of the new main file", FsCall::Fsync, 1, "IO error: " + kIo, kOldText, kOldText, false},
    {"sync of the new backup", FsCall::Fsync, 2, "IO error: " + kIo, kOldText, kOldText, false},
    {"link of the old main file", FsCall::Link, 1, "IO error: " + kIo, kOldText, kOldText, false},
    {"rename of the main file", FsCall::Rename, 1,
     "Storage error: Failed to write accounts file: " + kIo + "; restore failed: ", kOldText, kOldText, false},
    {"rename of the backup", FsCall::Rename, 2,
     "Storage error: Failed to write accounts backup: " + kIo + "; cleanup failed: ; restore failed: ", kOldText,
     kOldText, true},
    // The old main file comes back; the new backup goes and the old one is not brought back.
    {"removal of the old file's name", FsCall::Unlink, 1,
     "Storage error: Failed to remove old accounts data: " + kIo + "; cleanup failed: ; ; restore failed: ", kOldText,
     "(missing)", true},
    // A folder that cannot be synced does not undo a finished write.
    {"sync of the folder", FsCall::Fsync, 3, "", kNewText, kNewText, true},
};

// Where the file system refuses hard links: the old main file is moved aside
// and the old backup deleted before the new files are renamed into place.
const std::vector<Step> kRenamedSteps = {
    {"sync of the new main file", FsCall::Fsync, 1, "IO error: " + kIo, kOldText, kOldText, false},
    {"sync of the new backup", FsCall::Fsync, 2, "IO error: " + kIo, kOldText, kOldText, false},
    {"move of the old main file", FsCall::Rename, 1, "IO error: " + kIo, kOldText, kOldText, false},
    {"removal of the old backup", FsCall::Unlink, 1, "IO error: " + kIo, kOldText, kOldText, false},
    {"rename of the main file", FsCall::Rename, 2,
     "Storage error: Failed to write accounts file: " + kIo + "; restore failed: ", kOldText, "(missing)", false},
    {"rename of the backup", FsCall::Rename, 3,
     "Storage error: Failed to write accounts backup: " + kIo + "; cleanup failed: ; restore failed: ", kOldText,
     "(missing)", true},
    {"removal of the old main file", FsCall::Unlink, 2,
     "Storage error: Failed to remove old accounts data: " + kIo + "; cleanup failed: ; ; restore failed: ", kOldText,
     "(missing)", true},
    {"sync of the folder", FsCall::Fsync, 3, "", kNewText, kNewText, true},
};

struct Way {
  const char* what;
  bool links;
  const std::vector<Step>& steps;
};
const Way kWays[] = {{"hard links", true, kLinkedSteps}, {"no hard links", false, kRenamedSteps}};

class AccountsFileFaults : public ::testing::Test {
 protected:
  void TearDown() override { test::disarm_fs_fault(); }

  std::string contents(const fs::path& path) { return fs::exists(path) ? read_text(path) : "(missing)"; }
  Json read_back() {
    auto accounts = read_accounts_file(fixture.data_dir());
    EXPECT_TRUE(accounts) << accounts.error().display();
    return accounts.value_or(Json());
  }
  // The list as the next account operation of any process finds it.
  Json listed() {
    auto accounts = list_accounts(fixture.store());
    EXPECT_TRUE(accounts) << accounts.error().display();
    return accounts.value_or(Json());
  }
  void start_from(const std::string& text) {
    fs::remove_all(fixture.data_dir());
    fixture.store_files(text);
  }
  // Runs `work` in a child process that dies at `step`, and waits for its death.
  template <class Work>
  void die_at(const Way& way, const Step& step, Work work) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      if (!way.links) test::refuse_hard_links();
      test::arm_fs_fault({step.call, step.nth, FsFault::Die});
      work();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }

  test::AccountStoreFixture fixture;
};

TEST_F(AccountsFileFaults, AFailingStepLeavesTheOldList) {
  for (const Way& way : kWays) {
    for (const Step& step : way.steps) {
      SCOPED_TRACE(std::string(way.what) + ": " + step.what);
      start_from(kOldText);
      if (!way.links) test::refuse_hard_links();
      test::arm_fs_fault({step.call, step.nth});
      auto written = write_accounts_file(fixture.data_dir(), kNew);
      test::disarm_fs_fault();
      EXPECT_EQ(written ? "" : written.error().display(), step.error);
      EXPECT_EQ(contents(fixture.main_file()), step.main);
      EXPECT_EQ(contents(fixture.backup_file()), step.backup);
      EXPECT_TRUE(fixture.leftovers().empty());
      EXPECT_EQ(read_back(), step.error.empty() ? kNew : kOld);
    }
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

TEST_F(AccountsFileFaults, SavesWhereHardLinksAreRefusedNeverLoseTheFile) {
  test::refuse_hard_links();
  // A second thread lists all along: under the accounts lock it never finds the
  // file missing, and every list it sees holds at least what was saved before.
  std::atomic<std::size_t> saved = 0;
  std::atomic<bool> saving = true;
  std::thread observer([&] {
    while (saving) {
      const std::size_t before = saved;
      auto accounts = list_accounts(fixture.store());
      ASSERT_TRUE(accounts) << accounts.error().display();
      ASSERT_GE(accounts->size(), before);
    }
  });
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(save_account(fixture.store(), microsoft_record(i)));
    saved = static_cast<std::size_t>(i);
    ASSERT_TRUE(fs::is_regular_file(fixture.main_file()));
    ASSERT_EQ(read_text(fixture.main_file()), read_text(fixture.backup_file()));
  }
  saving = false;
  observer.join();
  EXPECT_EQ(listed().size(), 20u);
  EXPECT_TRUE(fixture.leftovers().empty());
}

TEST_F(AccountsFileFaults, TheNextOperationRepairsAWriterKilledAtAnyStep) {
  for (const Way& way : kWays) {
    for (const Step& step : way.steps) {
      SCOPED_TRACE(std::string(way.what) + ": " + step.what);
      start_from(kOldText);
      die_at(way, step, [&] { (void)write_accounts_file(fixture.data_dir(), kNew); });
      // The main file is missing only where it was moved aside; the repair puts it back.
      EXPECT_EQ(listed(), step.after_main_rename ? kNew : kOld);
      EXPECT_TRUE(fixture.leftovers().empty());
      EXPECT_EQ(read_text(fixture.backup_file()), read_text(fixture.main_file()));
      ASSERT_TRUE(save_account(fixture.store(), microsoft_record(3)));
      EXPECT_EQ(listed().size(), (step.after_main_rename ? kNew : kOld).size() + 1);
    }
  }
}

TEST_F(AccountsFileFaults, AMigrationKilledAtAnyStepLeavesNoTokenInAnyFile) {
  Json with_tokens = kOld;
  with_tokens[0]["access_token"] = "secret-access";
  with_tokens[0]["refresh_token"] = "secret-refresh";
  for (const Way& way : kWays) {
    for (const Step& step : way.steps) {
      SCOPED_TRACE(std::string(way.what) + ": " + step.what);
      start_from(nlohmann::json(with_tokens).dump(2));
      // The child moves the tokens into its credential store, then rewrites the list.
      die_at(way, step, [&] { (void)list_accounts(fixture.store()); });
      EXPECT_EQ(listed(), kOld);
      EXPECT_TRUE(fixture.leftovers().empty());
      for (const auto& entry : fs::directory_iterator(fixture.data_dir())) {
        EXPECT_EQ(read_text(entry.path()).find("secret"), std::string::npos) << entry.path();
      }
    }
  }
}

TEST_F(AccountsFileFaults, TheRepairTouchesOnlyTemporariesOfGoneWriters) {
  start_from(kOldText);
  const ProcessMark self = *process_mark_of(::getpid());
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string id = "0b5f4c0e-8d7e-4c2a-9a53-6f1d2e3c4b5a";
  const auto name = [&](const ProcessMark& writer, const std::string& suffix) {
    return fmt::format("accounts.{}.{}{}", process_mark_name(writer, '.'), id, suffix);
  };
  const ProcessMark gone{child, 1, self.boot};
  const std::vector<std::string> kept = {
      name(self, ".tmp"),                                 // a running writer's
      name({self.process, self.start_ticks, ""}, ".tmp"),  // the same, named before boots were told apart
      "accounts.notes.tmp",                               // not of the store's form
      "accounts." + id + ".tmp",                          // no writer named
  };
  const std::vector<std::string> removed = {
      name(gone, ".tmp"), name(gone, ".bak.tmp"), name(gone, ".rollback"),
      name({child, 1, ""}, ".tmp"),
      // The id of a running process, but another start time: an earlier process given the same id.
      name({self.process, self.start_ticks + 1, self.boot}, ".rollback"),
      // The id and start time of a running process, but of another boot.
      name({self.process, self.start_ticks, std::string(32, 'f')}, ".tmp"),
  };
  for (const auto& file : kept) test::write_text(fixture.data_dir() / file, "x");
  for (const auto& file : removed) test::write_text(fixture.data_dir() / file, "x");
  EXPECT_EQ(listed(), kOld);
  auto left = fixture.leftovers();
  std::ranges::sort(left);
  auto expected = kept;
  std::ranges::sort(expected);
  EXPECT_EQ(left, expected);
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
