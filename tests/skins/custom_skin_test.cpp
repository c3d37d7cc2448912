#include "storage/skins/custom_skin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "account_fixture.h"
#include "core/base64.h"
#include "png_fixture.h"
#include "skin_fixture.h"
#include "storage/account_service.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_bytes;

const std::string kUuid = "aaaaaaaa-0000-4000-8000-000000000001";

class CustomSkin : public ::testing::Test {
 protected:
  test::AccountStoreFixture fixture;
  const std::string skin = test::encode_png(64, 64, 1);
  const std::string other_skin = test::encode_png(128, 128, 2);

  void SetUp() override {
    ASSERT_TRUE(save_account(fixture.store(), Json{{"uuid", kUuid}, {"username", "Alice"}, {"type", "offline"}}));
  }
  fs::path skins() const { return fixture.data_dir() / "skins"; }
  fs::path skin_file() const { return skins() / (kUuid + ".png"); }
  fs::path picked(const std::string& name, const std::string& bytes) const {
    write_bytes(fixture.root() / "picked" / name, bytes);
    return fixture.root() / "picked" / name;
  }
  Json stored() {
    auto accounts = list_accounts(fixture.store());
    return accounts ? (*accounts)[0] : Json();
  }
  std::vector<std::string> skins_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(skins())) names.push_back(entry.path().filename().string());
    return names;
  }
  std::expected<Json, std::string> save(const fs::path& path, const std::string& model = "classic",
                                        const std::string& uuid = kUuid) {
    return save_account_skin(fixture.store(), uuid, path.string(), model);
  }
  // The account store fails every entry deletion, so an offline record cannot be saved.
  void fail_saves() {
    fixture.credentials.fault = [](const test::StoreCall& call) -> std::optional<std::string> {
      if (call.kind == test::StoreCall::Erase) return "keyring is locked";
      return std::nullopt;
    };
  }
};

TEST_F(CustomSkin, SaveStoresTheFileAndTheRecordKeysAndAnswersThePreview) {
  const auto before = std::chrono::system_clock::now();
  auto answer = save(picked("мой скин.png", skin), "steve");
  ASSERT_TRUE(answer) << answer.error();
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
  EXPECT_GE(record["skin_updated_at"].get<std::int64_t>(),
            std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());

  // A second save replaces file and keys, even over a stored file far above the skin limit.
  write_bytes(skin_file(), std::string(3 * 1024 * 1024, 'x'));
  answer = save(picked("a\tb.png", other_skin), "alex");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["skin_model"], "slim");
  EXPECT_EQ((*answer)["width"], 128);
  EXPECT_EQ(read_text(skin_file()), other_skin);
  EXPECT_EQ(stored()["skin_filename"], "skin.png");
  EXPECT_EQ(skins_folder(), std::vector<std::string>{kUuid + ".png"});
}

TEST_F(CustomSkin, SaveRefusalsWriteNothing) {
  fs::create_directories(fixture.root() / "folder.png");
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
  for (const auto& [run, expected] : cases) {
    auto answer = run();
    ASSERT_FALSE(answer) << expected;
    EXPECT_EQ(answer.error(), expected);
  }
  EXPECT_TRUE(!fs::exists(skins()) || fs::is_empty(skins()));
  EXPECT_FALSE(stored().contains("has_custom_skin"));
}

TEST_F(CustomSkin, FailedRecordSavePutsThePreviousFileBack) {
  ASSERT_TRUE(save(picked("first.png", skin)));
  fail_saves();
  auto answer = save(picked("second.png", other_skin), "slim");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Failed to save skin settings: Storage error: ")) << answer.error();
  EXPECT_TRUE(answer.error().ends_with("; file rollback failed: ")) << answer.error();
  EXPECT_EQ(read_text(skin_file()), skin);
  EXPECT_EQ(stored()["skin_filename"], "first.png");
  EXPECT_EQ(skins_folder(), std::vector<std::string>{kUuid + ".png"});

  // Without a previous file the new one goes again.
  fs::remove(skin_file());
  answer = save(picked("second.png", other_skin));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().ends_with("; file rollback failed: ")) << answer.error();
  EXPECT_TRUE(skins_folder().empty());

  // A rollback that fails too says so.
  write_bytes(skin_file(), skin);
  fixture.credentials.fault = [this](const test::StoreCall& call) -> std::optional<std::string> {
    if (call.kind != test::StoreCall::Erase) return std::nullopt;
    for (const auto& entry : fs::directory_iterator(skins()))
      if (entry.path().extension() == ".bak") fs::remove(entry.path());
    return "keyring is locked";
  };
  answer = save(picked("third.png", other_skin));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().ends_with("; file rollback failed: Failed to restore " + skin_file().string() +
                                       ": No such file or directory (os error 2)"))
      << answer.error();
}

TEST_F(CustomSkin, ClearingRemovesTheFileAndPutsItBackWhenTheSaveFails) {
  ASSERT_TRUE(save(picked("first.png", skin), "slim"));
  fail_saves();
  auto cleared = clear_custom_skin(fixture.store(), kUuid);
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().starts_with("Failed to save skin removal: Storage error: ")) << cleared.error();
  EXPECT_TRUE(cleared.error().ends_with("; file rollback failed: ")) << cleared.error();
  EXPECT_EQ(read_text(skin_file()), skin);
  EXPECT_EQ(stored()["has_custom_skin"], true);
  EXPECT_EQ(skins_folder(), std::vector<std::string>{kUuid + ".png"});

  fixture.credentials.fault = nullptr;
  // A stored file far above the skin limit is removed all the same, never read.
  write_bytes(skin_file(), std::string(3 * 1024 * 1024, 'x'));
  ASSERT_TRUE(clear_custom_skin(fixture.store(), kUuid));
  EXPECT_TRUE(skins_folder().empty());
  EXPECT_EQ(stored()["has_custom_skin"], false);
  // The model choice stays in the store.
  EXPECT_EQ(stored()["skin_model"], "slim");

  // Nothing to remove: the record is still saved.
  ASSERT_TRUE(clear_custom_skin(fixture.store(), kUuid));
  EXPECT_EQ(clear_custom_skin(fixture.store(), "bbbbbbbb-0000-4000-8000-000000000002").error(),
            "Account was not found");
  EXPECT_EQ(clear_custom_skin(fixture.store(), "../x").error(), "Недопустимый идентификатор аккаунта");
  fs::create_directories(skin_file());
  EXPECT_EQ(clear_custom_skin(fixture.store(), kUuid).error(), skin_file().string() + " is not a regular file");
}

TEST_F(CustomSkin, SignedInAccountsKeepTheirTokensThroughSkinChanges) {
  const std::string uuid = "0123456789abcdef0123456789abcdef";
  // Four stored keys: filling in the first token moves the record's members.
  ASSERT_TRUE(save_account(fixture.store(),
                           Json{{"uuid", uuid}, {"username", "Alex_2"}, {"type", "microsoft"}, {"expires_at", 1700000000},
                                {"access_token", "access-1"}, {"refresh_token", "refresh-1"}}));
  ASSERT_TRUE(save(picked("skin.png", skin), "slim", uuid));
  ASSERT_TRUE(set_account_skin_model(fixture.store(), uuid, "classic"));
  ASSERT_TRUE(clear_custom_skin(fixture.store(), uuid));
  EXPECT_EQ(fixture.credentials.peek(uuid, "access_token"), "access-1");
  EXPECT_EQ(fixture.credentials.peek(uuid, "refresh_token"), "refresh-1");
  EXPECT_FALSE(fs::exists(skins() / (uuid + ".png")));
}

TEST_F(CustomSkin, ModelChangesOnlyTheModelKey) {
  ASSERT_TRUE(save(picked("first.png", skin), "classic"));
  const Json before = stored();
  EXPECT_EQ(set_account_skin_model(fixture.store(), kUuid, "Slim").error(), "Invalid skin model");
  EXPECT_EQ(stored(), before);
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
  auto choose = [&](const std::string& proposed) {
    ++asked;
    EXPECT_EQ(proposed, kUuid + "_skin.png");
    return answer_of_dialog;
  };
  EXPECT_EQ(export_account_skin(fixture.store(), kUuid, choose).error(), "Кастомный скин для этого профиля не найден");
  write_bytes(skin_file(), std::string(100, 'x'));
  EXPECT_EQ(export_account_skin(fixture.store(), kUuid, choose).error(),
            "Выбранный файл не является валидным изображением PNG");
  EXPECT_EQ(asked, 0);

  write_bytes(skin_file(), skin);
  auto exported = export_account_skin(fixture.store(), kUuid, choose);
  ASSERT_TRUE(exported);
  EXPECT_EQ(*exported, std::nullopt);
  EXPECT_EQ(asked, 1);

  answer_of_dialog = (fixture.root() / "export.png").string();
  write_bytes(*answer_of_dialog, std::string(10'000, 'o'));
  exported = export_account_skin(fixture.store(), kUuid, choose);
  ASSERT_TRUE(exported);
  EXPECT_EQ(*exported, *answer_of_dialog);
  EXPECT_EQ(read_text(*answer_of_dialog), skin);

  answer_of_dialog = (fixture.root() / "missing" / "export.png").string();
  EXPECT_EQ(export_account_skin(fixture.store(), kUuid, choose).error(),
            "Ошибка записи файла: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv
