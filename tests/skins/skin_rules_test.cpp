/*
 * Tests the input rules for skins. It checks which account identifiers are accepted and how each
 * maps to a skin file name and 32 hex digits. It also checks which model words parse and which
 * picked file names can be stored. Each rule is tested with accepted inputs and with refusals that
 * must fail, where shown, with the exact error text.
 */
#include "storage/skins/skin_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// The exact error text that every refused identifier must yield; the removal in the set-up tests
// must return the same text.
const std::string kBadId = "Недопустимый идентификатор аккаунта";

TEST(SkinRules, AccountIdentifierTakesTheFourUuidFormsAsGiven) {
  const std::vector<std::string> accepted = {
      "0123456789abcdefABCDEF0123456789",
      "01234567-89ab-cdef-ABCD-ef0123456789",
      "{01234567-89ab-cdef-abcd-ef0123456789}",
      "urn:uuid:01234567-89ab-cdef-abcd-ef0123456789",
  };
  for (const auto& text : accepted) {
    auto id = validate_account_uuid(text);
    ASSERT_TRUE(id) << text;
    // The identifier is kept exactly as given, including case, braces and the urn prefix, so the
    // skin file name is the raw text plus .png.
    EXPECT_EQ(id->text(), text);
    EXPECT_EQ(id->skin_file_name(), text + ".png");
    EXPECT_EQ(uuid_hex_digits(*id).size(), 32u);
  }
  // Digit extraction drops braces and dashes and folds case, so 89AB comes back as 89ab.
  EXPECT_EQ(uuid_hex_digits(*validate_account_uuid("{01234567-89AB-cdef-abcd-ef0123456789}")),
            "0123456789abcdefabcdef0123456789");

  // The refusals cover 31 digits, a non-hex g, a short or misplaced dash group, an unclosed brace,
  // a path prefix, a leading space, an upper-case urn prefix and 65 characters.
  const std::vector<std::string> refused = {
      "",
      "0123456789abcdef0123456789abcde",
      "0123456789abcdef0123456789abcdeg",
      "01234567-89ab-cdef-abcd-ef012345678",
      "0123456789-ab-cdef-abcd-ef01234567",
      "{01234567-89ab-cdef-abcd-ef0123456789",
      "../01234567-89ab-cdef-abcd-ef012345",
      " 01234567-89ab-cdef-abcd-ef0123456789",
      "URN:UUID:01234567-89ab-cdef-abcd-ef0123456789",
      std::string(65, 'a'),
  };
  for (const auto& text : refused) {
    auto id = validate_account_uuid(text);
    ASSERT_FALSE(id) << text;
    EXPECT_EQ(id.error(), kBadId);
  }
}

TEST(SkinRules, ModelWordsAreExact) {
  EXPECT_EQ(parse_skin_model("slim"), SkinModel::Slim);
  EXPECT_EQ(parse_skin_model("alex"), SkinModel::Slim);
  EXPECT_EQ(parse_skin_model("classic"), SkinModel::Classic);
  EXPECT_EQ(parse_skin_model("steve"), SkinModel::Classic);
  // Matching is sensitive to case and to spaces, and any word outside the four, such as default,
  // is refused.
  for (std::string word : {"", "Slim", " slim", "slim ", "STEVE", "default"}) {
    auto model = parse_skin_model(word);
    ASSERT_FALSE(model) << word;
    EXPECT_EQ(model.error(), "Invalid skin model");
  }
  EXPECT_EQ(skin_model_word(SkinModel::Slim), "slim");
  EXPECT_EQ(skin_model_word(SkinModel::Classic), "classic");
}

TEST(SkinRules, PickedNameIsKeptOnlyWhenStorable) {
  EXPECT_EQ(safe_skin_filename("мой скин.png"), "мой скин.png");
  EXPECT_EQ(safe_skin_filename(std::string(255, 'a')), std::string(255, 'a'));
  // Each of these makes the name unstorable: 256 bytes, a tab, DEL, the two-byte C1 control, the
  // invalid byte FF and an embedded NUL. Names of 255 bytes and non-ASCII UTF-8 pass.
  for (std::string name : {std::string(256, 'a'), std::string("a\tb.png"), std::string("a\x7f.png"),
                           std::string("a\xC2\x85.png"), std::string("a\xFF.png"), std::string("a\0b", 3)})
    EXPECT_EQ(safe_skin_filename(name), std::nullopt);
}

}  // namespace
}  // namespace qv
