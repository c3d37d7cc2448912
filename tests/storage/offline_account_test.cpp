/*
 * Checks how offline accounts are created: the uuid is derived from the player name, the nickname
 * is trimmed, and nicknames are validated for emptiness, length and allowed characters, each
 * failure with its own message.
 */
#include <gtest/gtest.h>

#include <string>

#include "storage/offline_account.h"

namespace qv {
namespace {

TEST(OfflineAccount, UuidsAreTheOnesTheGameComputes) {
  // Offline-mode uuids that servers give these players.
  EXPECT_EQ(offline_player_uuid("Notch"), "b50ad385829d3141a2167e7d7539ba7f");
  EXPECT_EQ(offline_player_uuid("Steve"), "5627dd98e6be3c21b8a8e92344183641");
  // Case changes the uuid.
  EXPECT_EQ(offline_player_uuid("steve"), "53909932f79433c09329948045a4c1ce");
  for (const char* name : {"ab", "jeb_", "Player_123456789", "x1"}) {
    const std::string uuid = offline_player_uuid(name);
    ASSERT_EQ(uuid.size(), 32u);
    // In the standard uuid layout, hex digit 12 is the version (3 for name-based) and digit 16 is
    // the variant, one of 8, 9, a or b.
    EXPECT_EQ(uuid[12], '3') << name;
    EXPECT_NE(std::string("89ab").find(uuid[16]), std::string::npos) << name;
  }
}

TEST(OfflineAccount, RecordForATrimmedNickname) {
  // Trimming removes no-break and ideographic spaces as well as ASCII whitespace.
  auto record = create_offline_account(" \t\u00a0Steve\u3000\n");
  ASSERT_TRUE(record) << record.error().display();
  // The access token "0" is one of the texts `non_placeholder_token` treats as no token.
  EXPECT_EQ(record->dump(),
            R"({"access_token":"0","refresh_token":null,"skin_model":"classic","type":"offline","username":"Steve",)"
            R"("uuid":"5627dd98e6be3c21b8a8e92344183641"})");
}

TEST(OfflineAccount, NicknameRules) {
  const std::string empty = "Auth error: Nickname cannot be empty";
  const std::string length = "Auth error: Nickname must be between 2 and 16 characters";
  const std::string characters = "Auth error: Nickname can only contain letters, numbers, and underscores";
  // Length counts bytes and is checked before characters: "Стив" is 8 bytes and fails on
  // characters, while "Стивстивс" is only 9 letters but 18 bytes and fails on length. " a " trims
  // to "a", which is too short.
  const std::pair<std::string, std::string> cases[] = {
      {"", empty},
      {"   ", empty},
      {"a", length},
      {"ab", ""},
      {"abcdefghijklmnop", ""},
      {"abcdefghijklmnopq", length},
      {"ab-c", characters},
      {"two words", characters},
      {"Стив", characters},        // 8 bytes
      {"Стивстивс", length},       // 18 bytes
      {" a ", length},
  };
  for (const auto& [nickname, error] : cases) {
    auto record = create_offline_account(nickname);
    EXPECT_EQ(record ? "" : record.error().display(), error) << nickname;
  }
}

}  // namespace
}  // namespace qv
