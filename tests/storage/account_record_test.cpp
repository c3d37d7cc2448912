/*
 * Checks the saved-account validation rules by passing records to validate_accounts and comparing
 * the error's display text, where an empty string means success. One table holds a case for each
 * record rule, and each case is wrapped alone in a one-element list, so record checks run through
 * the same path a whole file takes. A second test covers the rules for the list as a whole: the
 * top-level shape, the count limit, duplicate uuids, and which error wins when several records are
 * broken.
 */
#include <gtest/gtest.h>

#include <string>

#include "account_fixture.h"
#include "storage/account_record.h"

namespace qv {
namespace {

using test::microsoft_record;
using test::with;

// Turns the result into one comparable string, empty on success and otherwise the error's display
// text, so a wrong outcome prints as a text difference.
std::string validation_text(const Json& accounts) {
  auto valid = validate_accounts(accounts);
  return valid ? "" : valid.error().display();
}

// Takes the record by value, so the caller's copy keeps the key; used to build records that lack a
// member.
Json without(Json record, const std::string& key) {
  record.erase(key);
  return record;
}

// One row of the rule table; what is streamed after a failed expectation so the failing row can be
// found.
struct RecordCase {
  const char* what;
  Json record;
  std::string error;  // display text; empty when the record is valid
};

TEST(AccountRecordRules, EachRuleAndItsText) {
  // The fixture's record: type microsoft, username Player1, uuid
  // aaaaaaaa-0000-4000-8000-000000000001.
  const Json base = microsoft_record(1);
  const Json elyby = with(base, "type", "elyby");
  // This prefix is 42 bytes, so the 2048-byte case pads it with 2006 letters and the 2049-byte
  // case with 2007.
  const std::string texture = "https://textures.minecraft.net/texture/abc";
  // Carries every optional key at once. The authlib-injector root is accepted only as this exact
  // constant and only with the elyby type. Expiry values must be whole numbers within signed 64
  // bits: -5 passes, while 1.5, the text "123" and 9223372036854775808, one past the signed
  // maximum, fail.
  const Json full_elyby = {{"uuid", base["uuid"]},
                           {"username", "Player1"},
                           {"type", "elyby"},
                           {"skin_model", "slim"},
                           {"skin_filename", "skin.png"},
                           {"skin_url", "https://skinsystem.ely.by/skins/a.png"},
                           {"skin_source", "elyby"},
                           {"has_custom_skin", false},
                           {"expires_at", -5},
                           {"skin_updated_at", 1700000000},
                           {"authlib_injector_host", std::string(kElybyAuthlibInjectorApiRoot)}};
  // Most rules get a just-passing and a just-failing row: usernames of 2 and 16 characters pass
  // while 1 and 17 fail, skin filenames of 255 bytes pass and 256 fail, and tokens of 16384 bytes
  // pass and 16385 fail. An unknown key is reported before a missing uuid, and of two unknown keys
  // nickname, which sorts first, is the one named. Token keys are allowed on reading, even as
  // null, but a number is refused.
  const RecordCase cases[] = {
      {"plain microsoft record", base, ""},
      {"every optional key", full_elyby, ""},
      {"not an object", Json::array(), "Storage error: Account entry is not an object"},
      {"unknown key, the lowest reported", with(with(base, "zeta", 1), "nickname", "x"),
       "Storage error: Saved account contains an unsupported field: nickname"},
      {"unknown key before a missing uuid", with(without(base, "uuid"), "extra", 1),
       "Storage error: Saved account contains an unsupported field: extra"},
      {"no uuid", without(base, "uuid"), "Storage error: Saved account has no uuid"},
      {"uuid not a string", with(base, "uuid", 5), "Storage error: Saved account has no uuid"},
      {"uuid not a UUID", with(base, "uuid", "abc"), "Storage error: Saved account has an invalid uuid"},
      {"32 digits, upper case", with(base, "uuid", "B50AD385829D3141A2167E7D7539BA7F"), ""},
      {"braced", with(base, "uuid", "{b50ad385-829d-3141-a216-7e7d7539ba7f}"), ""},
      {"URN", with(base, "uuid", "urn:uuid:b50ad385-829d-3141-a216-7e7d7539ba7f"), ""},
      {"hyphen misplaced", with(base, "uuid", "b50ad38-5829d-3141-a216-7e7d7539ba7f"),
       "Storage error: Saved account has an invalid uuid"},
      {"no username", without(base, "username"), "Storage error: Saved account has no username"},
      {"username ab", with(base, "username", "ab"), ""},
      {"username of 16", with(base, "username", "abcdefghijklmnop"), ""},
      {"username a", with(base, "username", "a"), "Storage error: Saved account has an invalid username"},
      {"username of 17", with(base, "username", "abcdefghijklmnopq"),
       "Storage error: Saved account has an invalid username"},
      {"username ab-c", with(base, "username", "ab-c"), "Storage error: Saved account has an invalid username"},
      {"username in Cyrillic", with(base, "username", "Стив"), "Storage error: Saved account has an invalid username"},
      {"no type", without(base, "type"), "Storage error: Saved account has an invalid type"},
      {"type in capitals", with(base, "type", "Offline"), "Storage error: Saved account has an invalid type"},
      {"skin model null", with(base, "skin_model", nullptr), "Storage error: Saved account has an invalid skin model"},
      {"skin model wide", with(base, "skin_model", "wide"), "Storage error: Saved account has an invalid skin model"},
      {"skin filename of 255", with(base, "skin_filename", std::string(255, 'a')), ""},
      {"skin filename of 256", with(base, "skin_filename", std::string(256, 'a')),
       "Storage error: Saved account has an invalid skin filename"},
      {"skin filename with a C1 control", with(base, "skin_filename", "a\u0085.png"),
       "Storage error: Saved account has an invalid skin filename"},
      {"skin filename with a tab", with(base, "skin_filename", "a\t.png"),
       "Storage error: Saved account has an invalid skin filename"},
      {"skin URL over http", with(base, "skin_url", "http://textures.minecraft.net/texture/abc"),
       "Storage error: Saved account has an invalid skin URL"},
      {"skin URL on another host", with(base, "skin_url", "https://textures.minecraft.net.evil.com/a"),
       "Storage error: Saved account has an invalid skin URL"},
      {"skin URL with the host in capitals", with(base, "skin_url", "https://TEXTURES.minecraft.net/a"), ""},
      {"skin URL of 2048 bytes", with(base, "skin_url", texture + std::string(2048 - texture.size(), 'a')), ""},
      {"skin URL of 2049 bytes", with(base, "skin_url", texture + std::string(2049 - texture.size(), 'a')),
       "Storage error: Saved account has an invalid skin URL"},
      {"skin source custom", with(base, "skin_source", "custom"),
       "Storage error: Saved account has an invalid skin source"},
      {"custom skin flag as text", with(base, "has_custom_skin", "true"),
       "Storage error: Saved account contains invalid metadata"},
      {"expiry 1.5", with(base, "expires_at", 1.5), "Storage error: Saved account contains invalid metadata"},
      {"expiry as text", with(base, "expires_at", "123"), "Storage error: Saved account contains invalid metadata"},
      {"expiry past 64 bits", with(base, "expires_at", 9223372036854775808ull),
       "Storage error: Saved account contains invalid metadata"},
      {"skin time null", with(base, "skin_updated_at", nullptr),
       "Storage error: Saved account contains invalid metadata"},
      {"authlib-injector host on an offline record",
       with(with(base, "type", "offline"), "authlib_injector_host", std::string(kElybyAuthlibInjectorApiRoot)),
       "Storage error: Saved account has an invalid authentication service"},
      {"another authlib-injector host",
       with(elyby, "authlib_injector_host", "https://evil.example/api/authlib-injector/"),
       "Storage error: Saved account has an invalid authentication service"},
      {"token keys accepted on reading", with(with(base, "access_token", "abc"), "refresh_token", nullptr), ""},
      {"token of 16384 bytes", with(base, "refresh_token", std::string(16384, 't')), ""},
      {"token of 16385 bytes", with(base, "refresh_token", std::string(16385, 't')),
       "Storage error: Saved account has an invalid refresh_token"},
      {"token as a number", with(base, "access_token", 7), "Storage error: Saved account has an invalid access_token"},
  };
  // Each record sits alone in a one-element list, so the list can never be too long or hold
  // duplicates, and the expected text comes from the record check.
  for (const RecordCase& c : cases) {
    EXPECT_EQ(validation_text(Json::array({c.record})), c.error) << c.what;
  }
  // Pins the authlib-injector root constant at 44 bytes, so any edit to the constant also fails
  // this test.
  EXPECT_EQ(kElybyAuthlibInjectorApiRoot.size(), 44u);
}

TEST(AccountRecordRules, WholeList) {
  // A top-level object is refused before any record is looked at, while an empty array is a valid
  // list.
  EXPECT_EQ(validation_text(Json::object()), "Storage error: accounts.json is not an array");
  EXPECT_EQ(validation_text(Json::array()), "");

  // Builds 100 distinct records whose uuids end in 0 through 99. 100 pass and the 101st fails, so
  // the limit of 100 is inclusive.
  Json hundred = Json::array();
  for (int i = 0; i < 100; ++i) hundred.push_back(microsoft_record(i));
  EXPECT_EQ(validation_text(hundred), "");
  hundred.push_back(microsoft_record(100));
  EXPECT_EQ(validation_text(hundred), "Storage error: Too many saved accounts");

  // Both uuids are the same hyphenated text in different letter case, and the list is refused.
  // Duplicates are therefore compared ignoring case, but the hyphenless form below is not matched
  // to the hyphenated one.
  Json twins = Json::array({with(microsoft_record(1), "uuid", "B50AD385-829D-3141-A216-7E7D7539BA7F"),
                            with(microsoft_record(2), "uuid", "b50ad385-829d-3141-a216-7e7d7539ba7f")});
  EXPECT_EQ(validation_text(twins), "Storage error: accounts.json contains duplicate account UUIDs");
  // The same UUID in two text forms is not a duplicate text.
  twins[1]["uuid"] = "b50ad385829d3141a2167e7d7539ba7f";
  EXPECT_EQ(validation_text(twins), "");

  // The first broken record decides.
  Json two_bad = Json::array({with(microsoft_record(1), "type", "x"), with(microsoft_record(2), "username", "a")});
  // Record 1's bad type is reported rather than record 2's one-letter username.
  EXPECT_EQ(validation_text(two_bad), "Storage error: Saved account has an invalid type");
}

}  // namespace
}  // namespace qv
