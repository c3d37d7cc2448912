/*
 * Exercises the per-account custom skin commands against a temporary account store: saving a
 * picked PNG into the skins folder and recording its keys, clearing it, changing only the model,
 * and exporting through a save dialog that the caller supplies. The CustomSkin fixture stores one
 * offline account in SetUp, writes picked files under its root and reads the record back through
 * list_accounts. Failures are provoked by putting a folder where the accounts backup lives, or by
 * arming a filesystem fault that fails or kills the process at a chosen call. TearDown disarms
 * that fault so it cannot leak into the next test.
 */
#include "storage/skins/custom_skin.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "account_fixture.h"
#include "core/base64.h"
#include "fs_faults.h"
#include "png_fixture.h"
#include "skin_fixture.h"
#include "storage/account_service.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_bytes;

// Dashed id of the one account every test starts with; its skin file is this id plus .png in the
// skins folder.
const std::string kUuid = "aaaaaaaa-0000-4000-8000-000000000001";

class CustomSkin : public ::testing::Test {
 protected:
  test::AccountStoreFixture fixture;
  // Two distinct valid PNGs, 64x64 and 128x128 with different pixel seeds, so a test can tell
  // which one ended up on disk.
  const std::string skin = test::encode_png(64, 64, 1);
  const std::string other_skin = test::encode_png(128, 128, 2);

  void SetUp() override {
    ASSERT_TRUE(save_account(fixture.store(), Json{{"uuid", kUuid}, {"username", "Alice"}, {"type", "offline"}}));
  }
  fs::path skins() const { return fixture.data_dir() / "skins"; }
  fs::path skin_file() const { return skins() / (kUuid + ".png"); }
  // Writes the bytes under <root>/picked and returns that path, which a save then takes as its
  // source file.
  fs::path picked(const std::string& name, const std::string& bytes) const {
    write_bytes(fixture.root() / "picked" / name, bytes);
    return fixture.root() / "picked" / name;
  }
  // Returns the first listed account, which is the SetUp account while it is the only one, or an
  // empty Json when listing fails.
  Json stored() {
    auto accounts = list_accounts(fixture.store());
    return accounts ? (*accounts)[0] : Json();
  }
  // Lists the names of every entry in the skins folder, which shows that no temporary or backup
  // copies remain; directory_iterator throws if the folder does not exist.
  std::vector<std::string> skins_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(skins())) names.push_back(entry.path().filename().string());
    return names;
  }
  // Saves for the fixture's account with the classic model unless a test passes other values.
  std::expected<Json, std::string> save(const fs::path& path, const std::string& model = "classic",
                                        const std::string& uuid = kUuid) {
    return save_account_skin(fixture.store(), uuid, path.string(), model);
  }
  // A folder in the place of the accounts backup: the list still reads, but no
  // record can be saved.
  void fail_saves() {
    fs::remove(fixture.backup_file());
    fs::create_directory(fixture.backup_file());
  }
  // fs::remove deletes the empty folder that fail_saves created, so the backup can be written
  // again.
  void allow_saves() { fs::remove(fixture.backup_file()); }
  void TearDown() override { test::disarm_fs_fault(); }
};

TEST_F(CustomSkin, SaveStoresTheFileAndTheRecordKeysAndAnswersThePreview) {
  const auto before = std::chrono::system_clock::now();
  // The alias steve is stored as classic, and the picked file's name is kept with its non-ASCII
  // letters and its space.
  auto answer = save(picked("мой скин.png", skin), "steve");
  ASSERT_TRUE(answer) << answer.error();
  // The answer is the preview: the PNG as a base64 data URL plus the width and height of the
  // image.
  EXPECT_EQ(*answer, (Json{{"uuid", kUuid},
                           {"has_custom_skin", true},
                           {"skin_model", "classic"},
                           {"data_url", "data:image/png;base64," + base64_encode(skin)},
                           {"width", 64},
                           {"height", 64}}));
  EXPECT_EQ(read_text(skin_file()), skin);
  const Json record = stored();
  EXPECT_EQ(record["has_custom_skin"], true);
  EXPECT_EQ(record["skin_model"], "classic");
  EXPECT_EQ(record["skin_filename"], "мой скин.png");
  // The timestamp is whole seconds since the epoch, so it is compared with the start time
  // truncated to seconds.
  EXPECT_GE(record["skin_updated_at"].get<std::int64_t>(),
            std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());

  // A second save replaces file and keys, even over a stored file far above the skin limit.
  write_bytes(skin_file(), std::string(3 * 1024 * 1024, 'x'));
  // A name that holds a tab is not kept, and the record gets skin.png instead; alex maps to slim.
  answer = save(picked("a\tb.png", other_skin), "alex");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["skin_model"], "slim");
  EXPECT_EQ((*answer)["width"], 128);
  EXPECT_EQ(read_text(skin_file()), other_skin);
  EXPECT_EQ(stored()["skin_filename"], "skin.png");
  // Only the final file remains, with no temporary copy or old-file backup beside it.
  EXPECT_EQ(skins_folder(), std::vector<std::string>{kUuid + ".png"});
}

TEST_F(CustomSkin, SaveRefusalsWriteNothing) {
  // A folder named like a PNG, so the regular-file check is hit.
  fs::create_directories(fixture.root() / "folder.png");
  // Each case pairs a save with its exact error. The file errors quote the full path, 2 MiB plus
  // one byte (2,097,153) is over the size limit, and model names are case-sensitive, so Slim fails
  // where slim would not.
  const std::vector<std::pair<std::function<std::expected<Json, std::string>()>, std::string>> cases = {
      {[&] { return save(fixture.root() / "missing.png"); }, "Skin file was not found"},
      {[&] { return save("picked/relative.png"); }, "Skin file was not found"},
      {[&] { return save(fixture.root() / "folder.png"); },
       (fixture.root() / "folder.png").string() + " is not a regular file"},
      {[&] { return save(picked("big.png", std::string(2 * 1024 * 1024 + 1, 'x'))); },
       (fixture.root() / "picked/big.png").string() + " is too large"},
      {[&] { return save(picked("text.png", std::string(100, 'x'))); },
       "Выбранный файл не является валидным изображением PNG"},
      {[&] { return save(picked("skin.png", skin), "Slim"); }, "Invalid skin model"},
      {[&] { return save(picked("skin.png", skin), "classic", "not-a-uuid"); }, "Недопустимый идентификатор аккаунта"},
      {[&] { return save(picked("skin.png", skin), "classic", "bbbbbbbb-0000-4000-8000-000000000002"); },
       "Account was not found"},
  };
  // ASSERT_FALSE stops at the first case that succeeds by mistake and prints which case it was.
  for (const auto& [run, expected] : cases) {
    auto answer = run();
    ASSERT_FALSE(answer) << expected;
    EXPECT_EQ(answer.error(), expected);
  }
  // After every refusal the skins folder is either not created yet or empty, and the record never
  // gained the custom-skin key.
  EXPECT_TRUE(!fs::exists(skins()) || fs::is_empty(skins()));
  EXPECT_FALSE(stored().contains("has_custom_skin"));
}

TEST_F(CustomSkin, FailedRecordSavePutsThePreviousFileBack) {
  ASSERT_TRUE(save(picked("first.png", skin)));
  // From here on every record save fails, so each skin save has to undo its change to the file.
  fail_saves();
  auto answer = save(picked("second.png", other_skin), "slim");
  ASSERT_FALSE(answer);
  // The error keeps the storage failure and ends with the rollback's own error text, which is
  // empty when the rollback worked.
  EXPECT_TRUE(answer.error().starts_with("Failed to save skin settings: Storage error: ")) << answer.error();
  EXPECT_TRUE(answer.error().ends_with("; file rollback failed: ")) << answer.error();
  // The first skin is back in place, and the record still names first.png.
  EXPECT_EQ(read_text(skin_file()), skin);
  EXPECT_EQ(stored()["skin_filename"], "first.png");
  EXPECT_EQ(skins_folder(), std::vector<std::string>{kUuid + ".png"});

  // Without a previous file the new one goes again.
  fs::remove(skin_file());
  // With no earlier file, rolling back means deleting the new one, which leaves the folder empty.
  answer = save(picked("second.png", other_skin));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().ends_with("; file rollback failed: ")) << answer.error();
  EXPECT_TRUE(skins_folder().empty());

  // A rollback that fails too says so: the first rename puts the new file in
  // place, the second would put the old one back.
  write_bytes(skin_file(), skin);
  // The second rename fails with an I/O error, so the old file stays unrestored, and its path and
  // the error are appended to the message.
  test::arm_fs_fault({test::FsCall::Rename, 2});
  answer = save(picked("third.png", other_skin));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().ends_with("; file rollback failed: Failed to restore " + skin_file().string() +
                                       ": Input/output error (os error 5)"))
      << answer.error();
}

TEST_F(CustomSkin, ClearingRemovesTheFileAndPutsItBackWhenTheSaveFails) {
  ASSERT_TRUE(save(picked("first.png", skin), "slim"));
  fail_saves();
  // Clearing removes the file, then fails to save the record and puts the file back.
  auto cleared = clear_custom_skin(fixture.store(), kUuid);
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().starts_with("Failed to save skin removal: Storage error: ")) << cleared.error();
  EXPECT_TRUE(cleared.error().ends_with("; file rollback failed: ")) << cleared.error();
  EXPECT_EQ(read_text(skin_file()), skin);
  EXPECT_EQ(stored()["has_custom_skin"], true);
  EXPECT_EQ(skins_folder(), std::vector<std::string>{kUuid + ".png"});

  allow_saves();
  // A stored file far above the skin limit is removed all the same, never read.
  write_bytes(skin_file(), std::string(3 * 1024 * 1024, 'x'));
  ASSERT_TRUE(clear_custom_skin(fixture.store(), kUuid));
  EXPECT_TRUE(skins_folder().empty());
  // The flag is written as false rather than dropped from the record.
  EXPECT_EQ(stored()["has_custom_skin"], false);
  // The model choice stays in the store.
  EXPECT_EQ(stored()["skin_model"], "slim");

  // Nothing to remove: the record is still saved.
  ASSERT_TRUE(clear_custom_skin(fixture.store(), kUuid));
  // A well-formed id with no account is reported as missing, while ../x is refused as an invalid
  // id.
  EXPECT_EQ(clear_custom_skin(fixture.store(), "bbbbbbbb-0000-4000-8000-000000000002").error(),
            "Account was not found");
  EXPECT_EQ(clear_custom_skin(fixture.store(), "../x").error(), "Недопустимый идентификатор аккаунта");
  // A folder where the skin file should be is refused rather than removed.
  fs::create_directories(skin_file());
  EXPECT_EQ(clear_custom_skin(fixture.store(), kUuid).error(), skin_file().string() + " is not a regular file");
}

TEST_F(CustomSkin, SignedInAccountsKeepTheirTokensThroughSkinChanges) {
  // A 32-digit id without dashes is also accepted as an account id.
  const std::string uuid = "0123456789abcdef0123456789abcdef";
  // Four stored keys: filling in the first token moves the record's members.
  ASSERT_TRUE(save_account(fixture.store(),
                           Json{{"uuid", uuid}, {"username", "Alex_2"}, {"type", "microsoft"}, {"expires_at", 1700000000},
                                {"access_token", "access-1"}, {"refresh_token", "refresh-1"}}));
  // Save, model change and clear each rewrite the record, and the tokens read back afterwards must
  // be unchanged.
  ASSERT_TRUE(save(picked("skin.png", skin), "slim", uuid));
  ASSERT_TRUE(set_account_skin_model(fixture.store(), uuid, "classic"));
  ASSERT_TRUE(clear_custom_skin(fixture.store(), uuid));
  EXPECT_EQ(fixture.credentials.peek(uuid, "access_token"), "access-1");
  EXPECT_EQ(fixture.credentials.peek(uuid, "refresh_token"), "refresh-1");
  EXPECT_FALSE(fs::exists(skins() / (uuid + ".png")));
}

TEST_F(CustomSkin, SkinChangesNeverWriteBackTokens) {
  const std::string uuid = "0123456789abcdef0123456789abcdef";
  const Json account = {{"uuid", uuid}, {"username", "Alex_2"}, {"type", "microsoft"}};
  ASSERT_TRUE(save_account(fixture.store(), account));
  // The skin commands make no credential call at all: they cannot put back a
  // token that a refresh replaced after they read the record.
  const int calls = fixture.credentials.calls;
  ASSERT_TRUE(save(picked("skin.png", skin), "slim", uuid));
  ASSERT_TRUE(set_account_skin_model(fixture.store(), uuid, "classic"));
  ASSERT_TRUE(clear_custom_skin(fixture.store(), uuid));
  EXPECT_EQ(fixture.credentials.calls, calls);

  // A refresh that keeps saving while the skin changes: every token it stored
  // stays stored until its next save, and the last one at the end.
  std::atomic<bool> refreshing = true;
  std::vector<std::thread> skin_changes;
  // Three threads keep flipping the model, each starting at its own parity so that they write
  // different values at the same time.
  for (int t = 0; t < 3; ++t) {
    skin_changes.emplace_back([&, t] {
      for (int i = t; refreshing; ++i) {
        EXPECT_TRUE(set_account_skin_model(fixture.store(), uuid, i % 2 ? "slim" : "classic"));
      }
    });
  }
  constexpr int kRefreshes = 30;
  // Before each renewed save, the token from the previous round must still be stored, so no
  // concurrent model change has written an older token back.
  for (int i = 1; i <= kRefreshes; ++i) {
    if (i > 1) {
      EXPECT_EQ(fixture.credentials.peek(uuid, "refresh_token"), "refresh-" + std::to_string(i - 1));
    }
    Json renewed = account;
    renewed["access_token"] = "access-" + std::to_string(i);
    renewed["refresh_token"] = "refresh-" + std::to_string(i);
    ASSERT_TRUE(save_renewed_account(fixture.store(), renewed));
  }
  // The threads are stopped and joined first, so the final tokens are read after every concurrent
  // write has finished.
  refreshing = false;
  for (auto& thread : skin_changes) thread.join();
  EXPECT_EQ(fixture.credentials.peek(uuid, "access_token"), "access-" + std::to_string(kRefreshes));
  EXPECT_EQ(fixture.credentials.peek(uuid, "refresh_token"), "refresh-" + std::to_string(kRefreshes));
}

TEST_F(CustomSkin, ASkinSaveKilledAtAnyStepLeavesNothingForTheNextOne) {
  // A sibling of a running process (this one) is never touched.
  const std::string running = "." + kUuid + ".png." + std::to_string(::getpid()) + "." + std::string(32, 'a') + ".tmp";
  write_bytes(skins() / running, "in use");
  using test::FsCall;
  // Die kills the process at the nth call of that kind instead of making the call fail.
  const auto die_at = [](FsCall call, int nth) { return test::FsFault{call, nth, test::FsFault::Die}; };
  struct Step {
    const char* what;
    test::FsFault fault;
  };
  // The counts follow the call order of one save: the new skin's fsync and rename come first, then
  // the folder fsync and the accounts-file rename; removing the old skin is the second unlink.
  const std::vector<Step> save_steps = {
      {"sync of the new skin", die_at(FsCall::Fsync, 1)},
      {"rename of the new skin", die_at(FsCall::Rename, 1)},
      {"sync of the skins folder", die_at(FsCall::Fsync, 2)},
      {"rename of the accounts file", die_at(FsCall::Rename, 2)},
      {"removal of the old skin", die_at(FsCall::Unlink, 2)},
  };
  // A clear writes no skin, so its folder fsync and its accounts rename are the first calls of
  // their kind.
  const std::vector<Step> clear_steps = {
      {"sync of the skins folder", die_at(FsCall::Fsync, 1)},
      {"rename of the accounts file", die_at(FsCall::Rename, 1)},
      {"removal of the old skin", die_at(FsCall::Unlink, 2)},
  };
  for (bool clearing : {false, true}) {
    for (const Step& step : clearing ? clear_steps : save_steps) {
      SCOPED_TRACE(std::string(clearing ? "clear: " : "save: ") + step.what);
      // Every round starts from a saved skin, including a round that follows a clear round.
      ASSERT_TRUE(save(picked("first.png", skin)));
      // The fault is armed only in the child, so the parent finds the files exactly as the killed
      // command left them.
      const pid_t child = ::fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        test::arm_fs_fault(step.fault);
        if (clearing)
          (void)clear_custom_skin(fixture.store(), kUuid);
        else
          (void)save(picked("second.png", other_skin));
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // The child must have died from the fault; reaching _exit(0) would mean the step was never
      // hit.
      ASSERT_TRUE(WIFSIGNALED(status));
      // The same command, run again, must succeed over whatever the killed run left behind.
      ASSERT_TRUE(clearing ? bool(clear_custom_skin(fixture.store(), kUuid))
                           : bool(save(picked("third.png", other_skin))));
      std::vector<std::string> expected = {running};
      if (!clearing) expected.push_back(kUuid + ".png");
      auto left = skins_folder();
      std::ranges::sort(left);
      std::ranges::sort(expected);
      EXPECT_EQ(left, expected);
      // leftovers() must report the skins folder and nothing else.
      EXPECT_EQ(fixture.leftovers(), std::vector<std::string>{"skins"});
    }
  }
}

TEST_F(CustomSkin, ModelChangesOnlyTheModelKey) {
  ASSERT_TRUE(save(picked("first.png", skin), "classic"));
  const Json before = stored();
  // A refused model leaves the stored record equal to what it was before.
  EXPECT_EQ(set_account_skin_model(fixture.store(), kUuid, "Slim").error(), "Invalid skin model");
  EXPECT_EQ(stored(), before);
  // alex is accepted and stored as slim, while every other key and the skin file stay as they
  // were.
  ASSERT_TRUE(set_account_skin_model(fixture.store(), kUuid, "alex"));
  Json expected = before;
  expected["skin_model"] = "slim";
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(read_text(skin_file()), skin);
  EXPECT_EQ(set_account_skin_model(fixture.store(), "bbbbbbbb-0000-4000-8000-000000000002", "slim").error(),
            "Account was not found");
}

TEST_F(CustomSkin, ExportChecksTheStoredSkinBeforeAskingWhereToWrite) {
  int asked = 0;
  std::optional<std::string> answer_of_dialog;
  // Plays the save dialog: it counts calls, checks the proposed name <id>_skin.png and returns
  // whatever answer_of_dialog holds.
  auto choose = [&](const std::string& proposed) {
    ++asked;
    EXPECT_EQ(proposed, kUuid + "_skin.png");
    return answer_of_dialog;
  };
  EXPECT_EQ(export_account_skin(fixture.store(), kUuid, choose).error(), "Кастомный скин для этого профиля не найден");
  write_bytes(skin_file(), std::string(100, 'x'));
  EXPECT_EQ(export_account_skin(fixture.store(), kUuid, choose).error(),
            "Выбранный файл не является валидным изображением PNG");
  // Both refusals came before the dialog was asked at all.
  EXPECT_EQ(asked, 0);

  write_bytes(skin_file(), skin);
  auto exported = export_account_skin(fixture.store(), kUuid, choose);
  ASSERT_TRUE(exported);
  // A cancelled dialog (nullopt) counts as success with no path.
  EXPECT_EQ(*exported, std::nullopt);
  EXPECT_EQ(asked, 1);

  answer_of_dialog = (fixture.root() / "export.png").string();
  // An existing, larger file at the chosen path is overwritten completely by the 64x64 skin.
  write_bytes(*answer_of_dialog, std::string(10'000, 'o'));
  exported = export_account_skin(fixture.store(), kUuid, choose);
  ASSERT_TRUE(exported);
  EXPECT_EQ(*exported, *answer_of_dialog);
  EXPECT_EQ(read_text(*answer_of_dialog), skin);

  // A chosen path whose folder does not exist fails, because export creates no parent folders.
  answer_of_dialog = (fixture.root() / "missing" / "export.png").string();
  EXPECT_EQ(export_account_skin(fixture.store(), kUuid, choose).error(),
            "Ошибка записи файла: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv
